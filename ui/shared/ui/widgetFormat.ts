// The tray title's time format as the appearance settings store it in local storage.
import type { WidgetFormat } from '../commands/client'
import { safeLocalStorage } from '../theme/palettes'

export const WIDGET_FORMAT_STORAGE_KEY = 'widget-time-format'

/** The stored format; anything unknown counts as "hh:mm:ss". */
export function storedWidgetFormat(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): WidgetFormat {
  const value = storage?.getItem(WIDGET_FORMAT_STORAGE_KEY)
  return value === 'hh:mm' || value === 'hm_long' || value === 'h_long' ? value : 'hh:mm:ss'
}
