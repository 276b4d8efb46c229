// Whether the panel around a component has come to rest where it shows. A panel that slides in (the
// entry drawers) says so once its slide has ended and until it starts to leave; anything outside such
// a panel is in place.
//
// A floating list opened for a field that is still outside the window is hidden by its layer
// (display: none) and shown again as the field arrives, which can happen inside the layer's own
// ResizeObserver callback: the list then changes size where the browser cannot report it, and it
// writes "ResizeObserver loop completed with undelivered notifications". Pickers in a sliding panel
// open their lists once the panel is in place.
import { createContext, useContext } from 'react'

export const PanelInPlace = createContext(true)

export function usePanelInPlace(): boolean {
  return useContext(PanelInPlace)
}
