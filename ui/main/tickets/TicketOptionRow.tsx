// One option of a ticket list: the key, the summary and the favourite star; the live-search row.
import { Loader, UnstyledButton } from '@mantine/core'
import { IconCheck, IconLock, IconSearch, IconStar, IconStarFilled } from '@tabler/icons-react'
import type { MouseEvent } from 'react'
import type { IssueDto } from '../../shared/bridge'
import { isIssueClosed } from '../../shared/query/entries'
import type { FavoriteIssue } from '../../shared/query/favorites'
import { isLiveSearchOption, type LiveSearch } from './useTicketSearch'

export interface TicketRowContext {
  favoriteKeys: Set<string>
  toggleFavorite: (ticket: FavoriteIssue) => void
  liveSearch: LiveSearch
}

/** Stops a press from choosing the option or closing the list. */
const keepList = (event: MouseEvent) => {
  event.preventDefault()
  event.stopPropagation()
}

export function liveSearchText(live: Pick<LiveSearch, 'active' | 'loading' | 'resultCount' | 'query'>): string {
  if (live.loading) return 'Searching Jira…'
  if (live.active && live.resultCount !== null)
    return `Jira: ${live.resultCount} ${live.resultCount === 1 ? 'result' : 'results'}`
  return `Search “${live.query}” in Jira`
}

/** The live-search row: a press only starts the search (before it ran), never chooses or closes. */
export function LiveSearchOptionRow({ liveSearch }: { liveSearch: LiveSearch }) {
  const done = liveSearch.active && liveSearch.resultCount !== null && !liveSearch.loading
  const idle = !liveSearch.active
  return (
    <div
      role="option"
      aria-disabled
      aria-selected={false}
      data-testid="live-search-row"
      onMouseDown={keepList}
      onClick={(event) => {
        keepList(event)
        if (idle) liveSearch.trigger()
      }}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '7px 10px',
        fontSize: 13,
        borderRadius: 6,
        cursor: idle ? 'pointer' : 'default',
        color: done ? 'var(--kv-text-tertiary)' : idle ? 'var(--kv-primary-500)' : 'var(--kv-text-secondary)',
      }}
    >
      {liveSearch.loading ? <Loader size={12} /> : done ? <IconCheck size={14} /> : <IconSearch size={14} />}
      <span>{liveSearchText(liveSearch)}</span>
    </div>
  )
}

export function FavoriteStar({ ticket, context }: { ticket: IssueDto; context: TicketRowContext }) {
  const favourite = context.favoriteKeys.has(ticket.issueKey)
  const label = favourite ? 'Remove from favourites' : 'Add to favourites'
  return (
    <UnstyledButton
      className="ticket-fav-toggle"
      aria-label={label}
      title={label}
      data-favourite={favourite ? 'true' : 'false'}
      onMouseDown={keepList}
      onClick={(event) => {
        keepList(event)
        context.toggleFavorite({ issueKey: ticket.issueKey, issueId: ticket.issueId, summary: ticket.summary })
      }}
      style={{
        display: 'grid',
        placeItems: 'center',
        width: 22,
        height: 22,
        flex: 'none',
        color: favourite ? 'var(--kv-warning-solidBg, #e8a317)' : 'var(--kv-text-tertiary)',
      }}
    >
      {favourite ? <IconStarFilled size={14} /> : <IconStar size={14} />}
    </UnstyledButton>
  )
}

/** An ordinary option's content (the live-search option renders its own row). */
export function TicketOptionRow({ option, context }: { option: IssueDto; context: TicketRowContext }) {
  if (isLiveSearchOption(option)) return <LiveSearchOptionRow liveSearch={context.liveSearch} />
  const closed = isIssueClosed(option)
  return (
    <div className="ticket-option-row" style={{ display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 }}>
      {closed && (
        <IconLock size={13} aria-label="Ticket is closed" style={{ flex: 'none', color: 'var(--kv-text-tertiary)' }} />
      )}
      <span style={{ fontWeight: 600, flex: 'none', textDecoration: closed ? 'line-through' : undefined }}>
        {option.issueKey}
      </span>
      <span
        style={{
          flex: 1,
          minWidth: 0,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
          color: 'var(--kv-text-secondary)',
        }}
      >
        {option.summary}
      </span>
      <FavoriteStar ticket={option} context={context} />
    </div>
  )
}
