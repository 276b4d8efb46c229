// The rule that closes the calendar's day drawer on a press outside it, and what does not count as
// outside: the drawer itself, the fill-gap form, list boxes and options, the interface library's
// portalled dropdowns and popovers (a select inside the drawer draws its options outside it), the
// context menu, and the day cards (a press there switches the day instead).
const KEEP_OPEN = [
  '[data-fill-gap-drawer]',
  '[role="listbox"]',
  '[role="option"]',
  '[role="menu"]',
  '[data-day-card]',
  '[data-portal]',
  '.mantine-Popover-dropdown',
  '.mantine-Combobox-dropdown',
  '.mantine-Menu-dropdown',
].join(',')

export function keepsDrawerOpen(target: EventTarget | null, drawer: Element | null): boolean {
  if (!(target instanceof Element)) return false
  if (drawer?.contains(target)) return true
  return target.closest(KEEP_OPEN) !== null
}
