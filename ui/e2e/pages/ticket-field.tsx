// A test page of the ticket field alone, in a box that never stops scaling a little (as an entrance
// animation would while it runs), so that the field's drawn width differs from its layout width from
// one frame to the next. The chosen ticket is written below the field.
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode, useState } from 'react'
import { createRoot } from 'react-dom/client'
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import '../../shared/theme/theme.css'
import { TicketField } from '../../main/tickets/TicketPicker'
import type { IssueDto } from '../../shared/bridge'
import { MAIN_PAGE_FRESH_MS, createPageQueryClient } from '../../shared/query/client'
import { ThemedRoot } from '../../shared/theme/ThemedRoot'

const PULSE = '@keyframes ticket-field-pulse { from { transform: scale(0.97) } to { transform: scale(1) } }'

function Host() {
  const [ticket, setTicket] = useState<IssueDto | null>(null)
  return (
    <div style={{ padding: 40, width: 320 }}>
      <style>{PULSE}</style>
      <div data-testid="pulsing" style={{ animation: 'ticket-field-pulse 300ms linear infinite alternate' }}>
        <TicketField value={ticket} onChange={setTicket} />
      </div>
      <div data-testid="chosen">{ticket?.issueKey ?? ''}</div>
    </div>
  )
}

const cache = createPageQueryClient(MAIN_PAGE_FRESH_MS)

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ThemedRoot palette="kolvex">
      <QueryClientProvider client={cache}>
        <Host />
      </QueryClientProvider>
    </ThemedRoot>
  </StrictMode>,
)
