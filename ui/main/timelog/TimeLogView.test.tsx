import { act, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { IssueDto } from '../../shared/bridge'
import { setBridge } from '../../shared/bridge'
import { createDraft } from '../../shared/offline/drafts'
import type { TimeLogEntry } from '../../shared/query/entries'
import { useToday } from '../../shared/time/useToday'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { TimeLogView, gapRecord } from './TimeLogView'
import { useTimelineEdits } from './useTimelineEdits'

const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }
const KOL1: IssueDto = {
  issueKey: 'KOL-1',
  issueId: '10001',
  summary: 'Fix the login page',
  statusCategory: 'indeterminate',
}
const KOL2: IssueDto = {
  issueKey: 'KOL-2',
  issueId: '10002',
  summary: 'Write the release notes',
  statusCategory: 'new',
}

let layer: DataLayer | null = null

beforeEach(async () => {
  // jsdom lays nothing out; the period list scrolls its chosen option into view.
  Element.prototype.scrollIntoView ??= () => {}
  // A Wednesday; only the date is fixed, the cache's timers run.
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 2, 4, 12, 0))
  layer = await setUpDataLayer({ native: { config: CONFIG, issues: [KOL1, KOL2] } })
})

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  vi.useRealTimers()
})

const at = (day: number, h: number, m = 0) => new Date(2026, 2, day, h, m).getTime()

async function worklog(issue: IssueDto, startedAtMs: number, durationSec: number): Promise<void> {
  await layer!.bridge.invoke('create_worklog', { issueId: issue.issueId, startedAtMs, durationSec, comment: null })
}

function renderView(props: Partial<Parameters<typeof TimeLogView>[0]> = {}) {
  const onFillGap = vi.fn()
  render(<TimeLogView onQuickStart={async () => {}} onFillGap={onFillGap} livePreview={null} {...props} />, {
    wrapper: layer!.wrapper,
  })
  return { onFillGap }
}

const rowIds = () => screen.queryAllByTestId(/^(worklog|draft)-row$/).map((row) => row.dataset.entryId)

async function choosePreset(label: string) {
  fireEvent.click(screen.getByTestId('preset-select'))
  fireEvent.click(await screen.findByRole('option', { name: label }))
}

describe('the time log view', () => {
  it('opens on today: a flat list newest first, the range and the total', async () => {
    await worklog(KOL1, at(4, 9), 3_600) // tmp_1
    await worklog(KOL2, at(4, 13), 1_800) // tmp_2
    await worklog(KOL1, at(3, 10), 600) // tmp_3, yesterday
    renderView()
    await waitFor(() => expect(rowIds()).toEqual(['tmp_2', 'tmp_1']))
    expect(screen.getByTestId('timelog-total').textContent).toBe('1h 30m')
    expect(screen.getByTestId('range-text').textContent).toBe('04/03/2026 → 04/03/2026')
    expect(screen.queryByTestId('timelog-groups')).toBeNull()
  })

  it('"This Week" shows one group per day, newest first, each with its total', async () => {
    await worklog(KOL1, at(4, 9), 3_600)
    await worklog(KOL2, at(3, 13), 1_800)
    await worklog(KOL2, at(3, 8), 900)
    await worklog(KOL2, at(8, 8), 900) // next Sunday: outside the week
    renderView()
    await choosePreset('This Week')
    const groups = await screen.findAllByTestId('day-group')
    expect(
      groups.map((g) => [within(g).getByText(/day, /).textContent, within(g).getByTestId('day-total').textContent]),
    ).toEqual([
      ['Wednesday, 04/03/2026', '1h 0m'],
      ['Tuesday, 03/03/2026', '45m'],
    ])
    expect(screen.getByTestId('range-text').textContent).toBe('01/03/2026 → 07/03/2026')
    expect(screen.getByTestId('timelog-total').textContent).toBe('1h 45m')
  })

  it("a day's total and the period's are the sums of what the rows show, timer seconds and all", async () => {
    await worklog(KOL1, at(3, 8), 4_540) // 1h 15m 40s
    await worklog(KOL2, at(3, 10), 3_630) // 1h 0m 30s
    await worklog(KOL1, at(3, 13), 930) // 15m 30s
    await worklog(KOL2, at(4, 9), 1_830) // 30m 30s
    renderView()
    await choosePreset('This Week')
    const groups = await screen.findAllByTestId('day-group')
    expect(groups.map((g) => within(g).getByTestId('day-total').textContent)).toEqual(['30m', '2h 30m'])
    expect(screen.getByTestId('timelog-total').textContent).toBe('3h 0m')
  })

  it('the range text turns into a custom range; a backward pick in the picker is put in order', async () => {
    await worklog(KOL1, at(2, 9), 3_600)
    renderView()
    fireEvent.click(screen.getByTestId('range-text'))
    expect(screen.getByTestId('custom-range').textContent).toBe('04/03/2026 → 04/03/2026')
    fireEvent.click(screen.getByTestId('custom-range'))
    fireEvent.click(document.querySelector('[data-day="2026-03-03"]')!)
    fireEvent.click(document.querySelector('[data-day="2026-03-01"]')!)
    expect(screen.getByTestId('custom-range').textContent).toBe('01/03/2026 → 03/03/2026')
    expect(screen.queryByTestId('date-range-popover')).toBeNull()
    await waitFor(() => expect(rowIds()).toHaveLength(1))
    expect(screen.getAllByTestId('day-group')).toHaveLength(1)
  })

  it('"timelog:open-day" shows that day; a day without entries says so', async () => {
    await worklog(KOL1, at(2, 9), 3_600)
    renderView()
    act(() => {
      window.dispatchEvent(new CustomEvent('timelog:open-day', { detail: '2026-03-02' }))
    })
    expect(screen.getByTestId('custom-range').textContent).toBe('02/03/2026 → 02/03/2026')
    await waitFor(() => expect(rowIds()).toEqual(['tmp_1']))
    act(() => {
      window.dispatchEvent(new CustomEvent('timelog:open-day', { detail: '2026-02-01' }))
    })
    expect(await screen.findByText('No entries for this period')).toBeTruthy()
  })

  it('a focused row is selected, keeps its selection when Jira gives it its id, and Escape clears it', async () => {
    await worklog(KOL1, at(4, 9), 3_600)
    renderView()
    const row = await screen.findByTestId('worklog-row')
    // The list's rows show their fields still until the focus (or the pointer) enters them.
    expect(within(row).queryByLabelText('Duration')).toBeNull()
    fireEvent.focus(within(row).getByRole('button', { name: 'KOL-1' }))
    fireEvent.focus(within(row).getByLabelText('Duration'))
    expect(row.dataset.selected).toBe('true')
    act(() => layer!.native.reconcileWorklog('tmp_1', '20001'))
    // The list is read again (in the page, the shell's native-event rules do it after the flush).
    await act(async () => {
      await layer!.cache.invalidateQueries({ queryKey: ['worklog-range'] })
    })
    await waitFor(() => expect(screen.getByTestId('worklog-row').dataset.entryId).toBe('20001'))
    // The same row (keyed by its client id) is still the selected one.
    expect(screen.getByTestId('worklog-row')).toBe(row)
    expect(row.dataset.selected).toBe('true')
    fireEvent.keyDown(window, { key: 'Escape' })
    expect(row.dataset.selected).toBeUndefined()
  })

  it('one day shows the day timeline above the rows, several days do not; "show-timeline" false hides it', async () => {
    await worklog(KOL1, at(4, 9), 3_600)
    renderView()
    await screen.findByTestId('worklog-row')
    expect(screen.getByTestId('day-timeline')).toBeTruthy()
    act(() => {
      window.localStorage.setItem('show-timeline', 'false')
      window.dispatchEvent(new StorageEvent('storage', { key: 'show-timeline', newValue: 'false' }))
    })
    expect(screen.queryByTestId('day-timeline')).toBeNull()
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'show-timeline', newValue: 'true' }))
    })
    expect(screen.getByTestId('day-timeline')).toBeTruthy()
    await choosePreset('This Week')
    await screen.findAllByTestId('day-group')
    expect(screen.queryByTestId('day-timeline')).toBeNull()
  })

  it('a gap becomes the fill-gap record of its day, times and rounded minutes', () => {
    expect(gapRecord(at(4, 10), at(4, 11, 30) + 20_000)).toEqual({
      dateStr: '2026-03-04',
      gapStartTime: at(4, 10),
      gapEndTime: at(4, 11, 30) + 20_000,
      durationMinutes: 90,
    })
  })
})

describe('timeline edits', () => {
  async function entries(): Promise<TimeLogEntry[]> {
    await worklog(KOL1, at(4, 9), 3_600)
    const draft = await createDraft(at(4, 9, 30), 3_600, 'idea')
    const issue = KOL1
    return [
      {
        kind: 'jira',
        issue,
        started: new Date(at(4, 9)),
        entry: {
          id: 'tmp_1',
          issueId: '10001',
          authorAccountId: 'acc-1',
          started: new Date(at(4, 9)).toISOString().replace('Z', '+0000'),
          timeSpentSeconds: 3_600,
          comment: null,
        },
      },
      { kind: 'draft', draft, started: new Date(draft.startedAtMs), syncState: 'synced' },
    ]
  }

  it.each([
    ['the update succeeds', false],
    ['the update fails', true],
  ])(
    'an overlap fix over a worklog and a draft updates only the worklog, and the overrides go when %s',
    async (_name, fails) => {
      const list = await entries()
      if (fails) {
        const real = layer!.bridge
        setBridge({
          ...real,
          invoke: ((cmd: string, args: unknown) =>
            cmd === 'update_worklog'
              ? Promise.reject('Jira error: 500')
              : real.invoke(cmd as never, args as never)) as typeof real.invoke,
        })
      }
      const { result } = renderHook(() => useTimelineEdits(list), { wrapper: layer!.wrapper })
      const draftId = list[1]!.kind === 'draft' ? list[1]!.draft.id : ''
      act(() =>
        result.current.onOverlapFix([
          { entryId: 'tmp_1', newStartMs: at(4, 9), newEndMs: at(4, 9, 45) },
          { entryId: draftId, newStartMs: at(4, 9, 45), newEndMs: at(4, 10, 30) },
        ]),
      )
      expect([...result.current.overrides.keys()]).toEqual(['tmp_1', draftId])
      expect([...result.current.inFlight]).toEqual(['tmp_1', draftId])
      await waitFor(() => expect(result.current.overrides.size).toBe(0))
      expect(result.current.inFlight.size).toBe(0)
      const updates = layer!.native.callsOf('update_worklog').map((call) => call.args)
      expect(updates).toEqual(
        fails
          ? []
          : [{ issueId: '10001', worklogId: 'tmp_1', durationSec: 2_700, startedAtMs: at(4, 9), comment: null }],
      )
    },
  )

  it('a gap extension of a draft is not sent; an override renamed by the reconcile is cleared under its new id', async () => {
    const list = await entries()
    const { result } = renderHook(() => useTimelineEdits(list), { wrapper: layer!.wrapper })
    const draftId = list[1]!.kind === 'draft' ? list[1]!.draft.id : ''
    act(() => result.current.onArrowClick(draftId, at(4, 9), at(4, 11)))
    expect(result.current.overrides.size).toBe(0)
    act(() => result.current.onArrowClick('tmp_1', at(4, 8), at(4, 10)))
    act(() => result.current.rename('tmp_1', '20001'))
    expect([...result.current.inFlight]).toEqual(['20001'])
    await waitFor(() => expect(result.current.overrides.size).toBe(0))
    expect(result.current.inFlight.size).toBe(0)
  })
})

describe('useToday', () => {
  it('rolls over within a second of midnight', async () => {
    vi.useRealTimers()
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 2, 4, 23, 59, 58))
    const { result } = renderHook(() => useToday())
    expect(result.current).toBe('2026-03-04')
    await act(async () => {
      vi.advanceTimersByTime(1_900)
    })
    expect(result.current).toBe('2026-03-04')
    await act(async () => {
      vi.advanceTimersByTime(1_200)
    })
    expect(result.current).toBe('2026-03-05')
  })
})
