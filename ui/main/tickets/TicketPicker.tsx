// The ticket pickers: the tracker's own (`TrackerTicketPicker`, with a preview of the chosen ticket
// and an editing mode) and the form field of the time-log rows and the add-entry form (`TicketField`).
// Both list what `useTicketSearch` returns, unchanged.
import { CloseButton, Combobox, Input, InputBase, useCombobox, type ComboboxProps } from '@mantine/core'
import { IconLock } from '@tabler/icons-react'
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react'
import type { IssueDto } from '../../shared/bridge'
import { isIssueClosed } from '../../shared/query/entries'
import { usePanelInPlace } from '../../shared/ui/panelInPlace'
import { TicketOptionRow, type TicketRowContext } from './TicketOptionRow'
import { isLiveSearchOption, useTicketSearch } from './useTicketSearch'
import './tickets.css'

/** "{issueKey} · {summary}" */
export const ticketLabel = (ticket: Pick<IssueDto, 'issueKey' | 'summary'>) => `${ticket.issueKey} · ${ticket.summary}`

function TicketPreview({ ticket, marks }: { ticket: IssueDto; marks: boolean }) {
  const closed = marks && isIssueClosed(ticket)
  return (
    <span
      className="ticket-preview"
      data-testid="ticket-preview"
      style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0, width: '100%' }}
    >
      {closed && <IconLock size={13} aria-label="Ticket is closed" style={{ flex: 'none' }} />}
      <span
        style={{
          fontWeight: 700,
          flex: 'none',
          textDecoration: closed ? 'line-through' : undefined,
          color: closed ? 'var(--kv-text-tertiary)' : undefined,
        }}
      >
        {ticket.issueKey}
      </span>
      <span style={{ flex: 'none', color: 'var(--kv-text-tertiary)' }}>·</span>
      <span
        style={{
          minWidth: 0,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
          color: 'var(--kv-text-secondary)',
        }}
      >
        {ticket.summary}
      </span>
    </span>
  )
}

// The list takes the field's width. Left to the floating layer ("target"), the width is copied from
// the field's drawn box, transforms included (a drawer sliding in draws it up to a 64th of a pixel
// narrower at some steps), and written inside the layer's own ResizeObserver callback: the list, which
// that callback watches, then changed size where the browser could not report it, and it wrote
// "ResizeObserver loop completed with undelivered notifications". The field's layout width, read by
// an observer of our own, changes only when the field does and reaches the list with the next render.
function useLayoutWidth(field: RefObject<HTMLElement | null>): number | undefined {
  const [width, setWidth] = useState<number>()
  useLayoutEffect(() => {
    const element = field.current
    if (!element) return undefined
    // A hidden field measures nothing; the list keeps the width it last had.
    const take = (size: number) => {
      if (size > 0) setWidth(size)
    }
    take(element.offsetWidth)
    if (typeof ResizeObserver === 'undefined') return undefined
    const observer = new ResizeObserver(([entry]) => take(entry?.borderBoxSize?.[0]?.inlineSize ?? element.offsetWidth))
    observer.observe(element)
    return () => observer.disconnect()
  }, [field])
  return width
}

// As the floating layer places a list of the field's width: under the field, never shifted sideways.
const LIST_MIDDLEWARES: ComboboxProps['middlewares'] = { flip: true, shift: { mainAxis: false }, inline: false }

interface PickerProps {
  value: IssueDto | null
  onChange: (ticket: IssueDto | null) => void
  disabled?: boolean
  placeholder: string
  /** A preview of the chosen ticket while not editing; "tracker" adds the closed-ticket marks. */
  preview: 'tracker' | 'field' | null
  /** The list-open arrow (the plain field has one, the tracker's picker none). */
  withChevron: boolean
  autoFocus?: boolean
  ariaLabel?: string
  error?: ReactNode
}

function TicketCombobox({
  value,
  onChange,
  disabled = false,
  placeholder,
  preview,
  withChevron,
  autoFocus,
  ariaLabel,
  error,
}: PickerProps) {
  const combobox = useCombobox({ onDropdownClose: () => combobox.resetSelectedOption() })
  const [editing, setEditing] = useState(false)
  const [typed, setTyped] = useState('')
  const input = useRef<HTMLInputElement>(null)
  const field = useRef<HTMLDivElement>(null)
  const fieldWidth = useLayoutWidth(field)
  // Without a preview the field shows the chosen ticket's label until the user types over it.
  const [dirty, setDirty] = useState(false)
  const inputText = preview === null && value && !dirty ? ticketLabel(value) : typed
  const search = useTicketSearch(inputText)
  const context: TicketRowContext = search
  const showPreview = preview !== null && value !== null && !editing

  // In a panel that is still sliding in (the add-entry drawers focus this field as they open) the
  // list waits for the panel to come to rest, and opens then if the field still has the focus; a
  // panel that starts to leave takes the list with it (see PanelInPlace).
  const inPlace = usePanelInPlace()
  const listWanted = useRef(false)
  const openList = () => {
    if (inPlace) combobox.openDropdown()
    else listWanted.current = true
  }
  const { openDropdown, closeDropdown } = combobox
  useEffect(() => {
    if (!inPlace) {
      closeDropdown()
      return
    }
    if (!listWanted.current) return
    listWanted.current = false
    if (input.current && document.activeElement === input.current) openDropdown()
  }, [inPlace, openDropdown, closeDropdown])

  const startEditing = () => {
    if (disabled || editing) return
    setEditing(true)
    setTyped('')
    openList()
    requestAnimationFrame(() => input.current?.focus())
  }
  const stopEditing = () => {
    setEditing(false)
    setTyped('')
    setDirty(false)
    listWanted.current = false
    combobox.closeDropdown()
  }
  const choose = (key: string) => {
    const option = search.options.find((o) => o.issueKey === key)
    if (!option) return
    if (isLiveSearchOption(option)) {
      search.liveSearch.trigger()
      return
    }
    onChange(option)
    stopEditing()
    input.current?.blur()
  }

  const groups = new Map<string, IssueDto[]>()
  for (const option of search.options) {
    const group = search.groupBy?.(option) ?? ''
    groups.set(group, [...(groups.get(group) ?? []), option])
  }
  const emptyText = inputText.trim() !== '' ? 'No matches' : 'No assigned issues'
  const ordinary = search.options.filter((o) => !isLiveSearchOption(o))
  const optionsOf = (list: IssueDto[]) =>
    list.map((option) =>
      isLiveSearchOption(option) ? (
        <TicketOptionRow key={option.issueKey} option={option} context={context} />
      ) : (
        <Combobox.Option key={option.issueKey} value={option.issueKey} className="ticket-option">
          <TicketOptionRow option={option} context={context} />
        </Combobox.Option>
      ),
    )

  return (
    <Combobox
      store={combobox}
      onOptionSubmit={choose}
      withinPortal
      width={fieldWidth ?? 'target'}
      middlewares={LIST_MIDDLEWARES}
    >
      <Combobox.Target ref={field}>
        <div
          style={{ position: 'relative', width: '100%' }}
          onMouseDown={(event) => {
            if (!showPreview || (event.target as HTMLElement).closest('button')) return
            event.preventDefault()
            startEditing()
          }}
        >
          <InputBase
            ref={input}
            aria-label={ariaLabel ?? placeholder}
            data-testid="ticket-input"
            value={showPreview ? '' : inputText}
            placeholder={showPreview ? undefined : placeholder}
            disabled={disabled}
            autoFocus={autoFocus}
            error={error}
            onChange={(event) => {
              setTyped(event.currentTarget.value)
              setDirty(true)
              if (!editing) setEditing(true)
              openList()
              combobox.updateSelectedOptionIndex()
            }}
            onFocus={() => {
              if (!disabled) {
                if (preview !== null) startEditing()
                openList()
              }
            }}
            onClick={() => {
              if (!disabled) openList()
            }}
            onBlur={stopEditing}
            rightSection={
              !disabled && value !== null ? (
                <CloseButton
                  size="sm"
                  aria-label="Clear ticket"
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => {
                    onChange(null)
                    stopEditing()
                  }}
                />
              ) : withChevron ? (
                <Combobox.Chevron />
              ) : null
            }
            rightSectionPointerEvents={!disabled && value !== null ? 'auto' : 'none'}
          />
          {showPreview && value && (
            <div
              style={{
                position: 'absolute',
                inset: '0 34px 0 12px',
                display: 'flex',
                alignItems: 'center',
                pointerEvents: 'none',
                fontSize: 14,
              }}
            >
              <TicketPreview ticket={value} marks={preview === 'tracker'} />
            </div>
          )}
        </div>
      </Combobox.Target>
      <Combobox.Dropdown>
        <Combobox.Options mah={320} style={{ overflowY: 'auto' }}>
          {ordinary.length === 0 && <Combobox.Empty>{emptyText}</Combobox.Empty>}
          {[...groups.entries()].map(([group, list]) =>
            group === '' ? (
              optionsOf(list)
            ) : (
              <Combobox.Group key={group} label={group}>
                {optionsOf(list)}
              </Combobox.Group>
            ),
          )}
        </Combobox.Options>
      </Combobox.Dropdown>
    </Combobox>
  )
}

export interface TrackerTicketPickerProps {
  value: IssueDto | null
  onChange: (ticket: IssueDto | null) => void
  disabled?: boolean
  placeholder?: string
}

/** The tracker's picker: a preview of the chosen ticket; pressing it starts editing. */
export function TrackerTicketPicker({
  value,
  onChange,
  disabled = false,
  placeholder = 'Start tracking…',
}: TrackerTicketPickerProps) {
  return (
    <TicketCombobox
      value={value}
      onChange={onChange}
      disabled={disabled}
      placeholder={placeholder}
      preview="tracker"
      withChevron={false}
      ariaLabel="Ticket"
    />
  )
}

export interface TicketFieldProps {
  value: IssueDto | null
  onChange: (ticket: IssueDto | null) => void
  label?: string
  required?: boolean
  autoFocus?: boolean
  /** The bare picker, without the form control and its label. */
  inline?: boolean
  /** Show a preview of the chosen ticket (key in bold, " · ", summary) and edit on a press. */
  selectedValuePreview?: boolean
  error?: ReactNode
}

/** The ticket field of the forms (time-log rows, add-entry form). */
export function TicketField({
  value,
  onChange,
  label = 'Ticket',
  required = false,
  autoFocus = false,
  inline = false,
  selectedValuePreview = false,
  error,
}: TicketFieldProps) {
  const picker = (
    <TicketCombobox
      value={value}
      onChange={onChange}
      placeholder="Type to search"
      preview={selectedValuePreview ? 'field' : null}
      withChevron
      autoFocus={autoFocus}
      ariaLabel={label}
      error={inline ? error : undefined}
    />
  )
  if (inline) return picker
  return (
    <Input.Wrapper label={label} required={required} error={error}>
      {picker}
    </Input.Wrapper>
  )
}
