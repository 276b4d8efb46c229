import { MantineProvider, Menu, Select } from '@mantine/core'
import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { keepsDrawerOpen } from './drawerHost'

describe("the day drawer's outside-press rule", () => {
  it("keeps the drawer for presses in the library's portalled dropdowns, even without list roles", async () => {
    // No test environment: the dropdowns are portalled to the body, outside the drawer, as in the product.
    render(
      <MantineProvider>
        <div data-testid="drawer">
          <Select
            aria-label="Pick"
            data={['Alpha', 'Beta']}
            defaultDropdownOpened
            comboboxProps={{ transitionProps: { duration: 0 } }}
          />
          <Menu opened transitionProps={{ duration: 0 }}>
            <Menu.Target>
              <button type="button">More</button>
            </Menu.Target>
            <Menu.Dropdown>
              <div data-testid="menu-text">Plain text in a menu</div>
            </Menu.Dropdown>
          </Menu>
        </div>
        <div data-testid="elsewhere">Elsewhere</div>
      </MantineProvider>,
    )
    const drawer = screen.getByTestId('drawer')
    const option = await screen.findByRole('option', { name: 'Alpha', hidden: true })
    expect(drawer.contains(option)).toBe(false)
    expect(keepsDrawerOpen(option, drawer)).toBe(true)
    const listbox = option.closest('[role="listbox"]')!
    expect(keepsDrawerOpen(listbox.parentElement, drawer)).toBe(true)
    const menuText = await screen.findByTestId('menu-text')
    expect(drawer.contains(menuText)).toBe(false)
    expect(menuText.closest('[role]')?.getAttribute('role')).toBe('menu')
    expect(keepsDrawerOpen(menuText, drawer)).toBe(true)
    expect(keepsDrawerOpen(screen.getByText('More'), drawer)).toBe(true)
    expect(keepsDrawerOpen(screen.getByTestId('elsewhere'), drawer)).toBe(false)
    expect(keepsDrawerOpen(null, drawer)).toBe(false)
  })

  it.each([
    ['the fill-gap form', '<div data-fill-gap-drawer="true"><input /></div>', 'input', true],
    ['a day card', '<div data-day-card="2026-03-02"><span>02</span></div>', 'span', true],
    ['a list box of our own', '<ul role="listbox"><li role="option">x</li></ul>', 'li', true],
    ['the page', '<main><p>text</p></main>', 'p', false],
  ])('%s', (_what, html, selector, kept) => {
    const host = document.createElement('div')
    host.innerHTML = html
    document.body.appendChild(host)
    try {
      expect(keepsDrawerOpen(host.querySelector(selector), document.createElement('aside'))).toBe(kept)
    } finally {
      host.remove()
    }
  })
})
