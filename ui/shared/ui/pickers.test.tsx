import { act, fireEvent, screen } from '@testing-library/react'
import { useRef } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { renderWithTheme } from '../../test-support/render'
import { ContextMenu, CONTEXT_MENU_STYLE_ID, type ContextMenuItem } from './ContextMenu'
import { DatePopover, DateRangePopover } from './DatePickers'

function RangeHost({
  start,
  end,
  onChange,
  onClose,
}: {
  start: string
  end: string
  onChange: (a: string, b: string) => void
  onClose: () => void
}) {
  const anchor = useRef<HTMLButtonElement>(null)
  return (
    <>
      <button ref={anchor} type="button">
        anchor
      </button>
      <div data-testid="outside">outside</div>
      <DateRangePopover start={start} end={end} anchorRef={anchor} open onClose={onClose} onChange={onChange} />
    </>
  )
}

function DateHost({
  value,
  onChange,
  onClose,
}: {
  value: string
  onChange: (day: string) => void
  onClose: () => void
}) {
  const anchor = useRef<HTMLButtonElement>(null)
  return (
    <>
      <button ref={anchor} type="button">
        anchor
      </button>
      <DatePopover value={value} anchorRef={anchor} open onClose={onClose} onChange={onChange} />
    </>
  )
}

const day = (text: string) => document.querySelector(`[data-day="${text}"]`) as HTMLElement

describe('DateRangePopover', () => {
  it('shows the start month and the next, and a backward pick reports the days in order', () => {
    const onChange = vi.fn()
    const onClose = vi.fn()
    renderWithTheme(<RangeHost start="2026-03-10" end="2026-03-20" onChange={onChange} onClose={onClose} />)
    expect(screen.getByText('March 2026')).toBeTruthy()
    expect(screen.getByText('April 2026')).toBeTruthy()
    expect(screen.getByTestId('range-hint').textContent).toBe('Select start date')
    fireEvent.click(screen.getAllByText('18').find((el) => el.getAttribute('data-day') === '2026-03-18')!)
    expect(screen.getByTestId('range-hint').textContent).toBe('Select end date')
    expect(onChange).not.toHaveBeenCalled()
    fireEvent.click(day('2026-03-05'))
    expect(onChange).toHaveBeenCalledWith('2026-03-05', '2026-03-18')
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('while picking the end, the hovered day draws the band', () => {
    renderWithTheme(<RangeHost start="2026-03-10" end="2026-03-20" onChange={() => {}} onClose={() => {}} />)
    // Before any pick the given range has its band.
    expect(day('2026-03-15').dataset.band).toBe('true')
    fireEvent.click(day('2026-03-12'))
    expect(day('2026-03-15').dataset.band).toBeUndefined()
    fireEvent.mouseEnter(day('2026-03-08'))
    expect(day('2026-03-10').dataset.band).toBe('true')
    expect(day('2026-03-13').dataset.band).toBeUndefined()
    fireEvent.mouseEnter(day('2026-04-02'))
    expect(day('2026-03-31').dataset.band).toBe('true')
  })

  it("opens on today's month when the start is not a day, and moves both months together", () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(2026, 11, 17, 10))
    try {
      renderWithTheme(<RangeHost start="" end="nonsense" onChange={() => {}} onClose={() => {}} />)
      expect(screen.getByText('December 2026')).toBeTruthy()
      expect(screen.getByText('January 2027')).toBeTruthy()
      fireEvent.click(screen.getByLabelText('Next month'))
      expect(screen.getByText('January 2027')).toBeTruthy()
      expect(screen.getByText('February 2027')).toBeTruthy()
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['a press outside', () => fireEvent.mouseDown(screen.getByTestId('outside'))],
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a scroll', () => fireEvent.scroll(window)],
  ])('closes on %s, not on a press inside or on the anchor', (_name, act) => {
    const onClose = vi.fn()
    renderWithTheme(<RangeHost start="2026-03-10" end="2026-03-20" onChange={() => {}} onClose={onClose} />)
    fireEvent.mouseDown(day('2026-03-11'))
    fireEvent.mouseDown(screen.getByText('anchor'))
    expect(onClose).not.toHaveBeenCalled()
    act()
    expect(onClose).toHaveBeenCalledTimes(1)
  })
})

describe('DatePopover', () => {
  afterEach(() => vi.useRealTimers())

  it('marks the value, reports a picked day as YYYY-MM-DD and closes', () => {
    const onChange = vi.fn()
    const onClose = vi.fn()
    renderWithTheme(<DateHost value="2026-02-14" onChange={onChange} onClose={onClose} />)
    expect(screen.getByText('February 2026')).toBeTruthy()
    expect(day('2026-02-14').getAttribute('aria-pressed')).toBe('true')
    // The grid starts on the Monday before the 1st; other months' days are dimmed.
    expect(day('2026-01-26').style.opacity).toBe('0.4')
    fireEvent.click(day('2026-02-03'))
    expect(onChange).toHaveBeenCalledWith('2026-02-03')
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('closes on Escape and on a scroll, which also takes the focus away', () => {
    const onClose = vi.fn()
    renderWithTheme(<DateHost value="2026-02-14" onChange={() => {}} onClose={onClose} />)
    const anchor = screen.getByText('anchor')
    anchor.focus()
    fireEvent.scroll(window)
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(document.activeElement).not.toBe(anchor)
    fireEvent.keyDown(document, { key: 'Escape' })
    expect(onClose).toHaveBeenCalledTimes(2)
  })
})

describe('ContextMenu', () => {
  afterEach(() => vi.restoreAllMocks())

  const items = (log: string[]): ContextMenuItem[] => [
    { label: 'Start timer', onClick: () => log.push('start'), disabled: true },
    { label: 'Copy issue key', onClick: () => log.push('copy') },
    { label: 'Keep open', onClick: () => log.push('keep'), closeOnClick: false },
    { label: 'Delete entry', onClick: () => log.push('delete'), variant: 'danger' },
  ]

  it('lists the items with a separator before the danger item; a disabled item does nothing', () => {
    const log: string[] = []
    const onClose = vi.fn()
    renderWithTheme(<ContextMenu position={{ x: 10, y: 10 }} items={items(log)} onClose={onClose} />)
    const menu = screen.getByRole('menu', { name: 'Context menu' })
    expect(screen.getAllByRole('menuitem').map((el) => el.textContent)).toEqual([
      'Start timer',
      'Copy issue key',
      'Keep open',
      'Delete entry',
    ])
    expect(menu.querySelectorAll('[role="separator"]')).toHaveLength(1)
    expect(menu.children[3]!.getAttribute('role')).toBe('separator')
    expect(document.getElementById(CONTEXT_MENU_STYLE_ID)).not.toBeNull()
    fireEvent.click(screen.getByText('Start timer'))
    expect(log).toEqual([])
    expect(onClose).not.toHaveBeenCalled()
    fireEvent.click(screen.getByText('Keep open'))
    expect(log).toEqual(['keep'])
    expect(onClose).not.toHaveBeenCalled()
    fireEvent.click(screen.getByText('Copy issue key'))
    expect(log).toEqual(['keep', 'copy'])
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('closes on a press outside only from the next turn on, and on a scroll, window blur and Escape', async () => {
    vi.useFakeTimers()
    try {
      const onClose = vi.fn()
      renderWithTheme(<ContextMenu position={{ x: 10, y: 10 }} items={items([])} onClose={onClose} />)
      fireEvent.mouseDown(document.body)
      expect(onClose).not.toHaveBeenCalled()
      await act(async () => {
        vi.advanceTimersByTime(1)
      })
      fireEvent.mouseDown(screen.getByRole('menu'))
      expect(onClose).not.toHaveBeenCalled()
      fireEvent.mouseDown(document.body)
      fireEvent.scroll(window)
      fireEvent.blur(window)
      fireEvent.keyDown(document, { key: 'Escape' })
      expect(onClose).toHaveBeenCalledTimes(4)
    } finally {
      vi.useRealTimers()
    }
  })

  it('near the bottom-right corner it opens up and to the left of the pointer', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      width: 200,
      height: 180,
      x: 0,
      y: 0,
      left: 0,
      top: 0,
      right: 200,
      bottom: 180,
      toJSON: () => ({}),
    })
    Object.assign(window, { innerWidth: 1100, innerHeight: 720 })
    renderWithTheme(<ContextMenu position={{ x: 1050, y: 700 }} items={items([])} onClose={() => {}} />)
    const menu = screen.getByRole('menu')
    expect(menu.style.left).toBe('850px')
    expect(menu.style.top).toBe('520px')
  })
})
