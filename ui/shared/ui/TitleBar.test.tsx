import { MantineProvider } from '@mantine/core'
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../bridge'
import { createFakeBridge, type FakeBridge } from '../../test-support/fakeBridge'
import { INACTIVE_LIGHT, isMacUserAgent, TitleBar, TRAFFIC_LIGHTS } from './TitleBar'

afterEach(() => {
  setBridge(null)
  vi.restoreAllMocks()
})

function mount(bridge: FakeBridge, hideMaximize = false, appMenu = false) {
  setBridge(bridge)
  render(
    <MantineProvider env="test">
      <TitleBar hideMaximize={hideMaximize} appMenu={appMenu} />
    </MantineProvider>,
  )
  return () => bridge.native.calls.map((call) => call.cmd)
}

describe('TitleBar', () => {
  it('minimises through the program, maximises, closes and drags through the window add-on', async () => {
    const calls = mount(createFakeBridge())
    fireEvent.click(screen.getByRole('button', { name: 'Minimize' }))
    fireEvent.click(screen.getByRole('button', { name: 'Maximize' }))
    fireEvent.click(screen.getByRole('button', { name: 'Close' }))
    // A press on a button is not a drag; a press on the bar is.
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Close' }))
    fireEvent.mouseDown(screen.getByTestId('title-bar'))
    await waitFor(() =>
      expect(calls()).toEqual([
        'minimize_main',
        'plugin:window|toggle_maximize',
        'plugin:window|close',
        'plugin:window|start_dragging',
      ]),
    )
  })

  it("falls back to the window's own minimise when the program's fails, and leaves out Maximize when asked", async () => {
    const bridge = createFakeBridge()
    const invoke = bridge.invoke
    bridge.invoke = ((cmd, args) =>
      cmd === 'minimize_main' ? Promise.reject('no main window') : invoke(cmd, args)) as typeof invoke
    mount(bridge, true)
    expect(screen.queryByRole('button', { name: 'Maximize' })).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Minimize' }))
    await waitFor(() => expect(bridge.native.callsOf('plugin:window|minimize')).toHaveLength(1))
  })
})

describe('the application menu', () => {
  it("pops the native menu up under its button, and a press on it leaves the page's focus where it was", async () => {
    const bridge = createFakeBridge()
    mount(bridge, false, true)
    const field = document.body.appendChild(document.createElement('input'))
    field.focus()
    const button = screen.getByRole('button', { name: 'Application menu' })
    vi.spyOn(button, 'getBoundingClientRect').mockReturnValue(
      DOMRect.fromRect({ x: 940.4, y: 2, width: 28, height: 27.6 }),
    )
    // The press is not a drag, and does not take the focus (the Edit items act on the field).
    expect(fireEvent.mouseDown(button)).toBe(false)
    fireEvent.click(button)
    await waitFor(() => expect(bridge.native.callsOf('plugin:window|popup_app_menu')).toHaveLength(1))
    expect(bridge.native.callsOf('plugin:window|popup_app_menu')[0]?.args).toEqual({
      x: 940,
      y: 2,
      width: 28,
      height: 28,
    })
    expect(bridge.native.callsOf('plugin:window|start_dragging')).toHaveLength(0)
    expect(document.activeElement).toBe(field)
    field.remove()
  })

  it('is there only where asked for', () => {
    mount(createFakeBridge())
    expect(screen.queryByRole('button', { name: 'Application menu' })).toBeNull()
  })
})

describe('focus', () => {
  it("follows the window's focus and blur, focused at first", () => {
    mount(createFakeBridge())
    const bar = screen.getByTestId('title-bar')
    expect(bar.getAttribute('data-focused')).toBe('true')
    act(() => {
      window.dispatchEvent(new Event('blur'))
    })
    expect(bar.getAttribute('data-focused')).toBe('false')
    act(() => {
      window.dispatchEvent(new Event('focus'))
    })
    expect(bar.getAttribute('data-focused')).toBe('true')
  })
})

describe('on a Mac user agent', () => {
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)'
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'

  it.each([
    [MAC, true],
    [LINUX, false],
    ['', false],
  ])('%j is a Mac: %s', (agent, mac) => expect(isMacUserAgent(agent)).toBe(mac))

  function mountMac(hideMaximize = false) {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(MAC)
    return mount(createFakeBridge(), hideMaximize)
  }
  const light = (label: string) => screen.getByRole('button', { name: label })

  it('draws the three lights in order, leaves out Maximize when asked, and runs their operations', async () => {
    const calls = mountMac()
    expect(screen.getByTestId('title-bar').style.height).toBe('28px')
    expect(screen.getAllByRole('button').map((button) => button.getAttribute('aria-label'))).toEqual([
      'Close',
      'Minimize',
      'Maximize',
    ])
    for (const { label } of TRAFFIC_LIGHTS) fireEvent.click(light(label))
    await waitFor(() =>
      expect(calls()).toEqual(['plugin:window|close', 'minimize_main', 'plugin:window|toggle_maximize']),
    )
  })

  it('shows a glyph only under the pointer of a focused window, and greys every light without focus', () => {
    mountMac(true)
    expect(screen.queryByRole('button', { name: 'Maximize' })).toBeNull()
    const close = light('Close')
    expect(close.querySelector('svg')).toBeNull()
    fireEvent.mouseEnter(close)
    expect(close.querySelector('path')?.getAttribute('stroke')).toBe('#4D0000')
    fireEvent.mouseDown(close)
    expect(close.style.filter).toBe('brightness(0.82)')

    act(() => {
      window.dispatchEvent(new Event('blur'))
    })
    expect(close.querySelector('svg')).toBeNull()
    for (const label of ['Close', 'Minimize']) expect(light(label).style.background).toBe(hexToRgb(INACTIVE_LIGHT))
  })
})

function hexToRgb(hex: string): string {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16))
  return `rgb(${r}, ${g}, ${b})`
}
