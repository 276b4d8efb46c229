import { MantineProvider } from '@mantine/core'
import { fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { setBridge } from '../bridge'
import { createFakeBridge, type FakeBridge } from '../../test-support/fakeBridge'
import { TitleBar } from './TitleBar'

afterEach(() => setBridge(null))

function mount(bridge: FakeBridge, hideMaximize = false) {
  setBridge(bridge)
  render(<MantineProvider env="test"><TitleBar hideMaximize={hideMaximize} /></MantineProvider>)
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
    await waitFor(() => expect(calls()).toEqual(['minimize_main', 'plugin:window|toggle_maximize', 'plugin:window|close', 'plugin:window|start_dragging']))
  })

  it('falls back to the window\'s own minimise when the program\'s fails, and leaves out Maximize when asked', async () => {
    const bridge = createFakeBridge()
    const invoke = bridge.invoke
    bridge.invoke = ((cmd, args) => (cmd === 'minimize_main' ? Promise.reject('no main window') : invoke(cmd, args))) as typeof invoke
    mount(bridge, true)
    expect(screen.queryByRole('button', { name: 'Maximize' })).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Minimize' }))
    await waitFor(() => expect(bridge.native.callsOf('plugin:window|minimize')).toHaveLength(1))
  })
})
