// The command client: one function per native command the pages call, sending camelCase keys and
// null for optional arguments left out.
import { invoke } from '../bridge'

/** Sets the Dock icon for a palette and appearance; the native side stores the choice. */
export function setAppIcon(palette: string, dark: boolean, mode: string | null = null): Promise<null> {
  return invoke('set_app_icon', { palette, dark, mode })
}
