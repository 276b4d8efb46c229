// Connecting Jira from the main window (shown while no connection is stored): the connection page in
// a centred column. Saving a connection sends "config-changed", on which the shell moves on.
import { ConnectionsPage } from '../connections/ConnectionsPage'

const noop = () => {}

export function ConnectionSetupView() {
  return (
    <div data-testid="view-connection" style={{ height: '100%', overflowY: 'auto', padding: '32px 24px' }}>
      <div style={{ maxWidth: 460, margin: '0 auto' }}>
        <ConnectionsPage onForgotten={noop} />
      </div>
    </div>
  )
}
