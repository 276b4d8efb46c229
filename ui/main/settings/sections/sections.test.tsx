import { MantineProvider } from '@mantine/core'
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import type { ReactElement } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { kolvexColorSchemeManager } from '../../../shared/theme/colourMode'
import { settle } from '../../../test-support/authHarness'
import { setUpConfig, tearDownConfig, type ConfigHarness } from '../../../test-support/configHarness'
import { PALETTE_PREVIEW_TOKENS } from '../appearanceOptions'
import { AppearanceSection } from './AppearanceSection'
import { GeneralSection } from './GeneralSection'
import { ProfileSection } from './ProfileSection'

let harness: ConfigHarness | null = null
const realMatchMedia = window.matchMedia

afterEach(() => {
  tearDownConfig(harness)
  harness = null
  window.matchMedia = realMatchMedia
})

/** The system's colour scheme as the page's media queries see it. */
function systemIs(mode: 'light' | 'dark'): void {
  window.matchMedia = (query: string) => ({
    ...realMatchMedia(query),
    matches: query.includes('prefers-color-scheme: dark') && mode === 'dark',
  })
}

async function show(ui: ReactElement, options: Parameters<typeof setUpConfig>[0] = {}): Promise<ConfigHarness> {
  harness = await setUpConfig(options)
  const Wrapper = harness.wrapper
  render(
    <Wrapper>
      <MantineProvider env="test" colorSchemeManager={kolvexColorSchemeManager()} defaultColorScheme="auto">
        {ui}
      </MantineProvider>
    </Wrapper>,
  )
  await settle(20)
  return harness
}

const iconCalls = (h: ConfigHarness) => h.bridge.native.callsOf('set_app_icon').map((call) => call.args)
const previewBodies = () => screen.getAllByTestId('palette-preview').map((element) => element.getAttribute('data-body'))
const card = (name: string) => screen.getByRole('button', { name })

describe('appearance settings', () => {
  it.each([
    ['light', 'dark', false],
    ['dark', 'light', true],
    ['system', 'dark', true],
    ['system', 'light', false],
    [null, 'dark', true],
  ] as const)(
    'stored mode %s with the system in %s: dark %s for the previews and the icon set at mount',
    async (mode, system, dark) => {
      if (mode) localStorage.setItem('kolvex-color-scheme', mode)
      localStorage.setItem('color-palette', 'love')
      localStorage.setItem('widget-time-format', 'h_long')
      systemIs(system)
      const h = await show(<AppearanceSection />)
      expect(iconCalls(h)).toEqual([{ palette: 'love', dark, mode: mode ?? 'system' }])
      expect(h.bridge.native.callsOf('set_widget_format').map((call) => call.args)).toEqual([{ format: 'h_long' }])
      expect(previewBodies()).toEqual(
        ['vyn', 'kolvex', 'love', 'halloween'].map(
          (id) => PALETTE_PREVIEW_TOKENS[id as 'vyn'][dark ? 'dark' : 'light'].body,
        ),
      )
      expect(card(mode === 'dark' ? 'Dark' : mode === 'light' ? 'Light' : 'System').getAttribute('aria-pressed')).toBe(
        'true',
      )
    },
  )

  it.each(['halloween', 'nordic'])(
    'choosing %s stores it, sets the icon, sends "palette-change" and a synthetic "storage" event',
    async (palette) => {
      localStorage.setItem('kolvex-color-scheme', 'dark')
      const h = await show(<AppearanceSection />)
      const events: string[] = []
      const onChange = (event: Event) => events.push(`palette-change ${(event as CustomEvent).detail}`)
      const onStorage = (event: StorageEvent) => events.push(`storage ${event.key}=${event.newValue}`)
      window.addEventListener('palette-change', onChange)
      window.addEventListener('storage', onStorage)
      try {
        if (palette === 'nordic') fireEvent.click(screen.getByRole('button', { name: 'Dual' }))
        fireEvent.click(card(palette === 'nordic' ? 'Nordic Fjord' : 'Halloween'))
      } finally {
        window.removeEventListener('palette-change', onChange)
        window.removeEventListener('storage', onStorage)
      }
      expect(localStorage.getItem('color-palette')).toBe(palette)
      expect(iconCalls(h).at(-1)).toEqual({ palette, dark: true, mode: 'dark' })
      expect(events).toEqual([`storage color-palette=${palette}`, `palette-change ${palette}`])
      await waitFor(() =>
        expect(card(palette === 'nordic' ? 'Nordic Fjord' : 'Halloween').getAttribute('aria-pressed')).toBe('true'),
      )
    },
  )

  it('"Dual" while the palette is "kolvex" lists the five Dual palettes, none selected; a palette change from elsewhere shows its group', async () => {
    await show(<AppearanceSection />)
    expect(screen.getByRole('button', { name: 'Mono' }).getAttribute('aria-pressed')).toBe('true')
    fireEvent.click(screen.getByRole('button', { name: 'Dual' }))
    const grid = within(screen.getByTestId('palette-grid'))
    expect(grid.getAllByRole('button').map((button) => button.getAttribute('aria-label'))).toEqual([
      'Czech',
      'Aurora Boreal',
      'Sakura Night',
      'Cyber Lime',
      'Nordic Fjord',
    ])
    expect(grid.getAllByRole('button').filter((button) => button.getAttribute('aria-pressed') === 'true')).toEqual([])
    fireEvent.click(screen.getByRole('button', { name: 'Mono' }))
    act(() => {
      window.dispatchEvent(new CustomEvent('palette-change', { detail: 'cyber' }))
    })
    expect(screen.getByRole('button', { name: 'Dual' }).getAttribute('aria-pressed')).toBe('true')
    expect(card('Cyber Lime').getAttribute('aria-pressed')).toBe('true')
  })

  it.each([true, false])(
    'choosing "Dark" with sharing %s: the theme payload goes to the service only while sharing',
    async (sharing) => {
      const h = await show(<AppearanceSection />, {
        hosted: (hosted, userId) =>
          hosted.seed('app_configuration', {
            id: userId,
            share_theme: sharing,
            theme_payload: null,
            updated_at: '2026-01-01T00:00:00Z',
          }),
      })
      await waitFor(() =>
        expect((screen.getByRole('switch', { name: 'Share theme across devices' }) as HTMLInputElement).checked).toBe(
          sharing,
        ),
      )
      fireEvent.click(card('Dark'))
      await settle(20)
      expect(localStorage.getItem('kolvex-color-scheme')).toBe('dark')
      expect(iconCalls(h).at(-1)).toEqual({ palette: 'kolvex', dark: true, mode: 'dark' })
      const row = h.hosted.tableRows('app_configuration')[0]
      expect(row?.theme_payload ?? null).toEqual(sharing ? { palette: 'kolvex', mode: 'dark' } : null)
    },
  )

  it('turning sharing on sends the current palette and mode', async () => {
    localStorage.setItem('color-palette', 'czech')
    localStorage.setItem('kolvex-color-scheme', 'light')
    const h = await show(<AppearanceSection />)
    fireEvent.click(screen.getByRole('switch', { name: 'Share theme across devices' }))
    await settle(20)
    expect(h.hosted.tableRows('app_configuration')[0]).toMatchObject({
      share_theme: true,
      theme_payload: { palette: 'czech', mode: 'light' },
    })
  })

  it('a widget format is stored, announced to the page and handed to the tray', async () => {
    const h = await show(<AppearanceSection />)
    const seen: string[] = []
    const onStorage = (event: StorageEvent) => seen.push(`${event.key}=${event.newValue}`)
    window.addEventListener('storage', onStorage)
    fireEvent.click(screen.getByRole('button', { name: 'h m s' }))
    window.removeEventListener('storage', onStorage)
    expect(localStorage.getItem('widget-time-format')).toBe('hm_long')
    expect(seen).toEqual(['widget-time-format=hm_long'])
    await waitFor(() =>
      expect(
        h.bridge.native
          .callsOf('set_widget_format')
          .map((call) => call.args)
          .at(-1),
      ).toEqual({ format: 'hm_long' }),
    )
    expect(screen.getByRole('button', { name: 'h m s' }).getAttribute('aria-pressed')).toBe('true')
    expect(screen.getByText('Time format shown in the menu bar.')).toBeTruthy()
  })
})

describe('general settings', () => {
  it.each([
    ['Hidden', 'show-timeline', 'false'],
    ['Duration — enter the number of minutes', 'time-input-mode', 'duration'],
    ['Auto re-index interval', 'reindex-interval', '12h'],
  ])('%s stores %s=%s and announces it to the page', async (control, key, value) => {
    await show(<GeneralSection />)
    const seen: string[] = []
    const onStorage = (event: StorageEvent) => seen.push(`${event.key}=${event.newValue}`)
    window.addEventListener('storage', onStorage)
    if (key === 'reindex-interval')
      fireEvent.change(screen.getByRole('combobox', { name: control }), { target: { value } })
    else fireEvent.click(screen.getByLabelText(control))
    window.removeEventListener('storage', onStorage)
    expect(localStorage.getItem(key)).toBe(value)
    expect(seen).toEqual([`${key}=${value}`])
  })

  it('starts from the stored values and names the re-index shortcut with Ctrl off a Mac', async () => {
    localStorage.setItem('show-timeline', 'false')
    localStorage.setItem('time-input-mode', 'duration')
    localStorage.setItem('reindex-interval', '2h')
    await show(<GeneralSection />)
    expect(card('Hidden').getAttribute('aria-pressed')).toBe('true')
    expect((screen.getByLabelText('Duration — enter the number of minutes') as HTMLInputElement).checked).toBe(true)
    expect((screen.getByRole('combobox', { name: 'Auto re-index interval' }) as HTMLSelectElement).value).toBe('2h')
    expect(screen.getByText(/pressing Ctrl\+I\.$/)).toBeTruthy()
  })
})

describe('profile settings', () => {
  const seedProfile = (fields: Record<string, unknown>) => (hosted: ConfigHarness['hosted'], userId: string) =>
    hosted.seed('profiles', { id: userId, full_name: null, phone: null, avatar_url: null, ...fields })

  it('a user without a profile row is named by the e-mail before "@"; a profile row by its name and phone', async () => {
    await show(<ProfileSection />)
    await waitFor(() => expect(screen.getByTestId('profile-name').textContent).toBe('ada'))
    expect(screen.getByTestId('profile-phone').textContent).toBe('—')
    tearDownConfig(harness)
    document.body.innerHTML = ''
    await show(<ProfileSection />, { hosted: seedProfile({ full_name: 'Ada Lovelace', phone: '+44 20 7946 0000' }) })
    await waitFor(() => expect(screen.getByTestId('profile-name').textContent).toBe('Ada Lovelace'))
    expect(screen.getByTestId('profile-phone').textContent).toBe('+44 20 7946 0000')
    expect(screen.getByTestId('profile-email').textContent).toBe('ada@example.com')
  })

  it.each([
    ['12-34', false],
    ['', true],
    ['   ', true],
    ['+420 777 123 456', true],
    ['(020) 7946-0000', true],
    ['+1 555 abc 0000', false],
    ['1234567890123456', false],
  ])('the phone %j lets "Save changes" be pressed: %s', async (phone, allowed) => {
    await show(<ProfileSection />)
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }))
    fireEvent.change(screen.getByLabelText('Phone number'), { target: { value: phone } })
    expect((screen.getByRole('button', { name: 'Save changes' }) as HTMLButtonElement).disabled).toBe(!allowed)
    expect(screen.queryByText('Enter a valid phone number (7–15 digits, optional leading +).') !== null).toBe(!allowed)
  })

  it('a failed save stays in the form with the typed values and says why; a good one stores, says so and returns', async () => {
    const h = await show(<ProfileSection />, { hosted: seedProfile({ full_name: 'Ada', phone: '' }) })
    await waitFor(() => expect(screen.getByTestId('profile-name').textContent).toBe('Ada'))
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }))
    fireEvent.change(screen.getByLabelText('Full name'), { target: { value: 'Ada King' } })
    fireEvent.change(screen.getByLabelText('Phone number'), { target: { value: '+44 20 7946 0000' } })
    h.hosted.failNext('profiles.upsert', new Error('Error: row-level security said no'))
    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }))
    await waitFor(() => expect(screen.getByTestId('toast').textContent).toContain('row-level security said no'))
    expect(screen.getByTestId('toast').textContent).not.toContain('Error:')
    expect(document.querySelector('[data-edit-view="edit"]')?.getAttribute('aria-hidden')).toBeNull()
    expect((screen.getByLabelText('Full name') as HTMLInputElement).value).toBe('Ada King')
    expect((screen.getByLabelText('Phone number') as HTMLInputElement).value).toBe('+44 20 7946 0000')

    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }))
    await waitFor(() => expect(screen.getByTestId('profile-name').textContent).toBe('Ada King'))
    expect(screen.getByTestId('toast').textContent).toContain('Profile updated.')
    expect(h.hosted.tableRows('profiles')[0]).toMatchObject({ full_name: 'Ada King', phone: '+44 20 7946 0000' })
    expect(document.querySelector('[data-edit-view="view"]')?.getAttribute('aria-hidden')).toBeNull()
  })

  it('"Log out" signs out through the guarded sign-out', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const h = await show(<ProfileSection />)
    await waitFor(() => expect(screen.getByTestId('profile-name').textContent).toBe('ada'))
    fireEvent.click(screen.getByRole('button', { name: 'Log out' }))
    await waitFor(() => expect(h.bridge.native.callsOf('forget_config').length).toBe(1))
    await waitFor(() => expect(screen.getByTestId('profile-name').textContent).toBe('—'))
  })
  it('asks before sign-out would lose unsent work: "Stay signed in" keeps everything, "Sign out anyway" signs out', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const h = await show(<ProfileSection />)
    await waitFor(() => expect(screen.getByTestId('profile-name').textContent).toBe('ada'))
    h.uds.set('pending-config-queue', { goals: null, freeDays: { '2026-03-04': 'add' } })
    h.hosted.offline = true
    fireEvent.click(screen.getByRole('button', { name: 'Log out' }))
    const dialog = await screen.findByRole('dialog', { name: 'Sign out and lose unsent work?' })
    expect(dialog.textContent).toContain('1 change not yet saved to your account will be lost if you sign out now.')
    fireEvent.click(within(dialog).getByRole('button', { name: 'Stay signed in' }))
    await waitFor(() => expect(screen.getByTestId('toast').textContent).toContain('Still signed in'))
    expect(h.bridge.native.callsOf('forget_config')).toHaveLength(0)
    expect(h.uds.get('pending-config-queue')).not.toBeNull()
    expect(screen.getByTestId('profile-name').textContent).toBe('ada')

    fireEvent.click(screen.getByRole('button', { name: 'Log out' }))
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Sign out anyway' }))
    await waitFor(() => expect(h.bridge.native.callsOf('forget_config')).toHaveLength(1))
  })
})
