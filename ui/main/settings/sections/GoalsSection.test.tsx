// The goals section over the fake native side, the in-memory hosted service and the synced
// configuration: the native and hosted daily goal, the working-day mask and the region select.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setUpConfig, tearDownConfig, type ConfigHarness } from '../../../test-support/configHarness'
import { GoalsSection, HOLIDAY_REGIONS, regionHint, toggleWorkingDay } from './GoalsSection'

let h: ConfigHarness | null = null

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  // Unmounted before the services go, so that no effect of the providers reaches for them.
  cleanup()
  tearDownConfig(h)
  h = null
  vi.restoreAllMocks()
})

async function mount(options: { goal?: number; mask?: number; region?: string | null; override?: string } = {}) {
  const uds: Record<string, unknown> = {}
  if (options.mask !== undefined) uds['supabase-goals'] = { dailyHours: 8, workingDays: options.mask, updatedAt: null }
  if (options.override) uds['holiday-region-override'] = options.override
  h = await setUpConfig({ native: { regionCode: options.region === undefined ? null : options.region }, uds })
  if (options.goal !== undefined) h.bridge.native.settings.set('daily-hours-goal', String(options.goal))
  const Wrapper = h.wrapper
  render(
    <Wrapper>
      <GoalsSection />
    </Wrapper>,
  )
}

const slider = () => screen.getByLabelText('Daily hours goal') as HTMLInputElement
const nativeGoalSets = () =>
  h!.bridge.native.callsOf('set_daily_goal').map((call) => (call.args as { hours: number }).hours)
const regionSelect = () => screen.getByLabelText('Public-holiday region') as HTMLSelectElement

describe('daily goal', () => {
  it('a stored goal of null shows 8 and stores 8', async () => {
    await mount()
    await waitFor(() => expect(nativeGoalSets()).toEqual([8]))
    expect(screen.getByTestId('daily-goal-value').textContent).toBe('8h')
    expect(slider().value).toBe('8')
  })

  it('a stored goal of 6 shows "6h" with the slider filled to 5/13, and stores nothing', async () => {
    await mount({ goal: 6 })
    await waitFor(() => expect(screen.getByTestId('daily-goal-value').textContent).toBe('6h'))
    expect(slider().style.getPropertyValue('--fill-pct')).toBe(`${(5 / 13) * 100}%`)
    expect(nativeGoalSets()).toEqual([])
  })

  it('each slider step is stored natively and in the hosted goals row at once', async () => {
    await mount({ goal: 6 })
    await waitFor(() => expect(slider().value).toBe('6'))
    fireEvent.change(slider(), { target: { value: '7' } })
    fireEvent.change(slider(), { target: { value: '9' } })
    expect(screen.getByTestId('daily-goal-value').textContent).toBe('9h')
    await waitFor(() => expect(nativeGoalSets()).toEqual([7, 9]))
    await waitFor(() => expect(h!.hosted.tableRows('goals')).toMatchObject([{ id: h!.userId, daily_hours: 9 }]))
  })

  it('a refused native write keeps the chosen value on screen', async () => {
    await mount({ goal: 6 })
    await waitFor(() => expect(slider().value).toBe('6'))
    // The native side accepts 1 to 14 only; the slider never leaves that, so make the write fail.
    const invoke = h!.bridge.invoke.bind(h!.bridge)
    vi.spyOn(h!.bridge, 'invoke').mockImplementation(((cmd: string, args: never) =>
      cmd === 'set_daily_goal' ? Promise.reject('settings store unavailable') : invoke(cmd as never, args)) as never)
    fireEvent.change(slider(), { target: { value: '10' } })
    await act(async () => {
      await Promise.resolve()
    })
    expect(screen.getByTestId('daily-goal-value').textContent).toBe('10h')
    await waitFor(() =>
      expect(console.warn).toHaveBeenCalledWith('[goals] set_daily_goal failed:', 'settings store unavailable'),
    )
  })
})

describe('working days', () => {
  it.each([
    // mask, weekday, sent
    [126, 6, 62],
    [62, 6, 126],
    [62, 0, 63],
    [1, 0, 0],
    [0, 3, 8],
  ])('toggling weekday %#: mask %i, day %i sends %i', (mask, weekday, sent) => {
    expect(toggleWorkingDay(mask, weekday)).toBe(sent)
  })

  it('unchecking Saturday on mask 126 sends 62 to the hosted goals row', async () => {
    await mount({ mask: 126 })
    const saturday = screen.getByLabelText('Sat') as HTMLInputElement
    expect(saturday.checked).toBe(true)
    expect((screen.getByLabelText('Sun') as HTMLInputElement).checked).toBe(false)
    fireEvent.click(saturday)
    await waitFor(() => expect(h!.hosted.tableRows('goals')).toMatchObject([{ id: h!.userId, working_days: 62 }]))
    expect((screen.getByLabelText('Sat') as HTMLInputElement).checked).toBe(false)
  })

  it('all seven may be unchecked', async () => {
    await mount({ mask: 62 })
    for (const day of ['Mon', 'Tue', 'Wed', 'Thu', 'Fri']) fireEvent.click(screen.getByLabelText(day))
    await waitFor(() => expect(h!.hosted.tableRows('goals')).toMatchObject([{ working_days: 0 }]))
    for (const day of ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'])
      expect((screen.getByLabelText(day) as HTMLInputElement).checked).toBe(false)
  })
})

describe('public-holiday region', () => {
  it.each<[string | null, string, string]>([
    [null, 'Auto (from system)', 'Public holidays for this country count as days off. Stored on this device only.'],
    [
      'cz',
      'Auto (from system) — CZ',
      'Public holidays for this country count as days off. Stored on this device only. Detected from your system: CZ.',
    ],
    [
      ' de ',
      'Auto (from system) — DE',
      'Public holidays for this country count as days off. Stored on this device only. Detected from your system: DE.',
    ],
    ['Deu', 'Auto (from system)', 'Public holidays for this country count as days off. Stored on this device only.'],
  ])('with %j detected the first option reads %j', async (region, first, hint) => {
    await mount({ region })
    await waitFor(() => expect(regionSelect().options[0]!.textContent).toBe(first))
    expect(screen.getByTestId('region-hint').textContent).toBe(hint)
    expect(regionHint(null)).toBe('Public holidays for this country count as days off. Stored on this device only.')
  })

  it('lists every region as code — name in order, selects the override, and stores a choice or clears it', async () => {
    await mount({ region: 'CZ', override: 'AT' })
    const options = [...regionSelect().options]
    expect(options.slice(1).map((o) => o.textContent)).toEqual(
      HOLIDAY_REGIONS.map(({ code, name }) => `${code} — ${name}`),
    )
    expect(options[1]!.textContent).toBe('CZ — Czechia')
    expect(options.at(-1)!.textContent).toBe('US — United States')
    expect(regionSelect().value).toBe('AT')
    fireEvent.change(regionSelect(), { target: { value: 'SE' } })
    await waitFor(() => expect(h!.uds.get('holiday-region-override')).toBe('SE'))
    expect(regionSelect().value).toBe('SE')
    fireEvent.change(regionSelect(), { target: { value: '' } })
    await waitFor(() => expect(h!.uds.get('holiday-region-override') ?? null).toBeNull())
    expect(regionSelect().value).toBe('')
  })
})
