// The six views of the main window, the rail's entries and the keyboard shortcuts.
import { IconCalendar, IconChartBar, IconClock, IconTarget, type Icon } from '@tabler/icons-react'

/** The views, in the order the page transition slides by. */
export const VIEW_ORDER = ['timelog', 'reports', 'calendar', 'goals', 'settings', 'connection'] as const
export type ViewId = (typeof VIEW_ORDER)[number]

export function isViewId(value: unknown): value is ViewId {
  return typeof value === 'string' && (VIEW_ORDER as readonly string[]).includes(value)
}

/** The views "main-window:navigate" may show (the tray menu's and the application menu's). */
export const NAVIGABLE_VIEWS: readonly ViewId[] = ['timelog', 'reports', 'goals', 'settings']

export interface NavItem {
  view: ViewId
  label: string
  icon: Icon
}

export const NAV_ITEMS: readonly NavItem[] = [
  { view: 'timelog', label: 'Time Log', icon: IconClock },
  { view: 'reports', label: 'Reports', icon: IconChartBar },
  { view: 'calendar', label: 'Calendar', icon: IconCalendar },
  { view: 'goals', label: 'Goals', icon: IconTarget },
]

export interface Shortcut {
  key: string
  label: string
}

export const SHORTCUTS: readonly Shortcut[] = [
  { key: ',', label: 'Settings' },
  { key: 'R', label: 'Refresh' },
  { key: 'I', label: 'Re-index' },
  { key: 'N', label: 'New entry' },
]

/** "⌘" on a Mac, "Ctrl" everywhere else. */
export function shortcutModifier(
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): string {
  return userAgent.toLowerCase().includes('mac') ? '⌘' : 'Ctrl'
}

/** A shortcut as a text names it: "⌘I" on a Mac, "Ctrl+I" everywhere else. */
export function shortcutText(key: string, userAgent?: string): string {
  const modifier = shortcutModifier(userAgent)
  return modifier === '⌘' ? `${modifier}${key}` : `${modifier}+${key}`
}
