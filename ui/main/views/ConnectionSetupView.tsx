// Connecting Jira from the main window (shown while no connection is stored). Empty stand-in until
// the view is built: saving a connection sends "config-changed", on which the shell moves on.
import { ViewPlaceholder } from './ViewPlaceholder'

export function ConnectionSetupView() {
  return <ViewPlaceholder id="connection" title="Connection Setup" />
}
