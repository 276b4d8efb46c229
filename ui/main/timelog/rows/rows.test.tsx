import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { IssueDto, WorklogDto } from '../../../shared/bridge'
import { setBridge } from '../../../shared/bridge'
import { createDraft, listDrafts } from '../../../shared/offline/drafts'
import { formatJiraDateMs } from '../../../shared/time/jira'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../../test-support/dataLayer'
import { DraftRow } from './DraftRow'
import { WorklogRow } from './WorklogRow'

const OPEN: IssueDto = {
  issueKey: 'KOL-1',
  issueId: '10001',
  summary: 'Fix the login page',
  statusCategory: 'indeterminate',
}
const OTHER: IssueDto = {
  issueKey: 'KOL-2',
  issueId: '10002',
  summary: 'Write the release notes',
  statusCategory: 'new',
}
const CLOSED: IssueDto = { issueKey: 'KOL-9', issueId: '10009', summary: 'Old work', statusCategory: 'done' }

let layer: DataLayer | null = null

beforeEach(async () => {
  layer = await setUpDataLayer({ native: { issues: [OPEN, OTHER, CLOSED] } })
})

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  vi.useRealTimers()
})

/** A worklog stored in the fake native (so that updates find it), as the time log hands it to a row. */
async function storedWorklog(
  issue: IssueDto,
  startedAtMs: number,
  durationSec: number,
  comment: string | null = null,
): Promise<WorklogDto> {
  const before = layer!.native.callsOf('create_worklog').length
  await layer!.bridge.invoke('create_worklog', { issueId: issue.issueId, startedAtMs, durationSec, comment })
  const id = `tmp_${before + 1}`
  return {
    id,
    issueId: issue.issueId,
    authorAccountId: 'acc-1',
    started: formatJiraDateMs(startedAtMs),
    timeSpentSeconds: durationSec,
    comment,
  }
}

/** Commands that fail with the given text from now on. */
function failing(commands: Record<string, string>): void {
  const real = layer!.bridge
  setBridge({
    ...real,
    invoke: ((cmd: string, args: unknown) =>
      cmd in commands ? Promise.reject(commands[cmd]) : real.invoke(cmd as never, args as never)) as typeof real.invoke,
  })
}

const argsOf = (cmd: string) => layer!.native.callsOf(cmd).map((call) => call.args)

function renderRow(entry: WorklogDto, issue: IssueDto, props: Partial<Parameters<typeof WorklogRow>[0]> = {}) {
  return render(
    <>
      <WorklogRow entry={entry} issue={issue} isClosed={issue.statusCategory === 'done'} {...props} />
      <button type="button">elsewhere</button>
    </>,
    { wrapper: layer!.wrapper },
  )
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement

function typeIn(name: string, text: string) {
  const input = field(name)
  fireEvent.focus(input)
  fireEvent.change(input, { target: { value: text } })
}

/** The focus leaves the row's field group for the given element (or nowhere). */
function leaveGroup(from: HTMLElement, to: HTMLElement | null = null) {
  fireEvent.blur(from, { relatedTarget: to })
}

describe('a worklog row commits when the focus leaves its field group', () => {
  it("23:30 to 00:30 shows the next-day mark and sends 23:30 of the worklog's day with 3,600 s, once", async () => {
    const start = new Date(2026, 2, 2, 23, 30).getTime()
    const entry = await storedWorklog(OPEN, start, 900, 'night shift')
    renderRow(entry, OPEN)
    typeIn('End', '00:30')
    expect(field('Duration').value).toBe('1h 0m')
    expect(screen.getByTestId('next-day')).toBeTruthy()
    // Moving to another field of the group sends nothing.
    leaveGroup(field('End'), field('Duration'))
    expect(argsOf('update_worklog')).toEqual([])
    leaveGroup(field('Duration'), screen.getByText('elsewhere'))
    await screen.findByText('Time log updated')
    expect(argsOf('update_worklog')).toEqual([
      { issueId: '10001', worklogId: entry.id, durationSec: 3_600, startedAtMs: start, comment: 'night shift' },
    ])
  })

  it('a duration of 90 moves the end and sends the seconds without a start', async () => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    renderRow(entry, OPEN)
    typeIn('Duration', '90')
    expect(field('End').value).toBe('10:30')
    leaveGroup(field('Duration'))
    await screen.findByText('Time log updated')
    expect(argsOf('update_worklog')).toEqual([
      { issueId: '10001', worklogId: entry.id, durationSec: 5_400, startedAtMs: null, comment: null },
    ])
  })

  it('sends one change when the group is left twice at once (Enter, then the blur it causes; a double press)', async () => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    renderRow(entry, OPEN)
    typeIn('Duration', '2h')
    leaveGroup(field('Duration'))
    leaveGroup(field('Duration'))
    fireEvent.keyDown(field('Duration'), { key: 'Enter' })
    await screen.findByText('Time log updated')
    expect(argsOf('update_worklog')).toHaveLength(1)
  })

  it.each([
    ['Escape', () => fireEvent.keyDown(field('Start'), { key: 'Escape' })],
    ['an unchanged value', () => typeIn('Start', '09:00')],
    ['a start that does not read', () => typeIn('Start', '9')],
    ['a duration that does not read', () => typeIn('Duration', '1h30')],
  ])("sends nothing after %s and shows the worklog's texts", async (_name, edit) => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    renderRow(entry, OPEN)
    typeIn('Start', '08:00')
    edit()
    leaveGroup(field('Start'))
    await act(async () => {})
    expect(argsOf('update_worklog')).toEqual([])
    expect([field('Start').value, field('End').value, field('Duration').value]).toEqual(['09:00', '10:00', '1h 0m'])
  })

  it('a failed update says "Update failed" and puts the texts back', async () => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    failing({ update_worklog: 'Jira error: 500' })
    renderRow(entry, OPEN)
    typeIn('Duration', '45m')
    leaveGroup(field('Duration'))
    await screen.findByText('Update failed')
    expect(screen.getByTestId('toast').dataset.colour).toBe('warning')
    expect(screen.getByTestId('worklog-row').dataset.flash).toBe('error')
    expect(field('Duration').value).toBe('1h 0m')
  })

  it('a picked day keeps the time of day and the seconds', async () => {
    const start = new Date(2026, 2, 2, 9, 15).getTime()
    const entry = await storedWorklog(OPEN, start, 1_800, 'note')
    renderRow(entry, OPEN)
    fireEvent.click(field('Date'))
    fireEvent.click(document.querySelector('[data-day="2026-03-04"]')!)
    await screen.findByText('Moved to 04/03/2026')
    expect(argsOf('update_worklog')).toEqual([
      {
        issueId: '10001',
        worklogId: entry.id,
        durationSec: 1_800,
        startedAtMs: new Date(2026, 2, 4, 9, 15).getTime(),
        comment: 'note',
      },
    ])
  })
})

describe('deleting a worklog', () => {
  it('asks first, then sends the delete', async () => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    renderRow(entry, OPEN)
    fireEvent.click(screen.getByRole('button', { name: 'Delete entry' }))
    expect(screen.getByTestId('field-group').dataset.hidden).toBe('true')
    fireEvent.click(screen.getByRole('button', { name: 'No' }))
    expect(screen.getByTestId('field-group').dataset.hidden).toBeUndefined()
    fireEvent.click(screen.getByRole('button', { name: 'Delete entry' }))
    fireEvent.click(screen.getByRole('button', { name: 'Yes' }))
    expect(screen.getByText('Removing…')).toBeTruthy()
    await waitFor(() => expect(argsOf('delete_worklog')).toEqual([{ issueId: '10001', worklogId: entry.id }]))
  })

  it('a failed delete says "Delete failed" and gives the row its fields back instead of "Removing…" for ever', async () => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    failing({ delete_worklog: 'worklog not found' })
    renderRow(entry, OPEN)
    fireEvent.click(screen.getByRole('button', { name: 'Delete entry' }))
    fireEvent.click(screen.getByRole('button', { name: 'Yes' }))
    await screen.findByText('Delete failed')
    expect(screen.getByTestId('toast').dataset.colour).toBe('warning')
    expect(screen.queryByText('Removing…')).toBeNull()
    expect(screen.getByTestId('field-group').dataset.hidden).toBeUndefined()
    expect(field('Duration').disabled).toBe(false)
  })
})

describe('the issue of a worklog row', () => {
  it('shows keys, summaries and comments from Jira as text, never as markup', async () => {
    const issue = { ...OPEN, summary: '<img src=x onerror="window.__pwned=1">Login' }
    const entry = await storedWorklog(
      OPEN,
      new Date(2026, 2, 2, 9, 0).getTime(),
      3_600,
      '<b>bold</b> & <script>alert(1)</script>',
    )
    const { container } = renderRow(entry, issue)
    expect(container.querySelector('img, b, script')).toBeNull()
    expect(screen.getByText('<img src=x onerror="window.__pwned=1">Login')).toBeTruthy()
    expect(screen.getByText('<b>bold</b> & <script>alert(1)</script>')).toBeTruthy()
  })

  it('the key chip starts the timer; with Shift it opens the issue in Jira', async () => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    const onQuickStart = vi.fn(async () => {})
    renderRow(entry, OPEN, { onQuickStart })
    const chip = screen.getByTitle('Click to start timer · Shift+Click to open in browser')
    fireEvent.click(chip)
    expect(onQuickStart).toHaveBeenCalledWith(OPEN)
    fireEvent.click(chip, { shiftKey: true })
    await waitFor(() => expect(argsOf('open_jira_issue')).toEqual([{ issueKey: 'KOL-1' }]))
    expect(onQuickStart).toHaveBeenCalledTimes(1)
  })

  it('a closed issue locks every field, and its menu offers only Copy issue key and Open in Jira', async () => {
    const entry = await storedWorklog(CLOSED, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    renderRow(entry, CLOSED, { onQuickStart: async () => {} })
    expect(screen.getByText('Closed')).toBeTruthy()
    for (const name of ['Date', 'Start', 'End', 'Duration']) expect(field(name).disabled).toBe(true)
    expect((screen.getByRole('button', { name: 'Delete entry' }) as HTMLButtonElement).disabled).toBe(true)
    fireEvent.contextMenu(screen.getByTestId('worklog-row'), { clientX: 20, clientY: 20 })
    const menu = screen.getByRole('menu')
    const usable = within(menu)
      .getAllByRole('menuitem')
      .filter((item) => !(item as HTMLButtonElement).disabled)
      .map((item) => item.textContent)
    expect(usable).toEqual(['Copy issue key', 'Open in Jira'])
  })

  it('the menu of an open issue has its five items, all usable', async () => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    renderRow(entry, OPEN, { onQuickStart: async () => {} })
    fireEvent.contextMenu(screen.getByTestId('worklog-row'), { clientX: 20, clientY: 20 })
    const items = within(screen.getByRole('menu')).getAllByRole('menuitem') as HTMLButtonElement[]
    expect(items.map((item) => [item.textContent, item.disabled])).toEqual([
      ['Start timer', false],
      ['Edit entry', false],
      ['Copy issue key', false],
      ['Open in Jira', false],
      ['Delete entry', false],
    ])
  })

  it('moving to the issue the worklog is on is not offered; another issue is sent once', async () => {
    const start = new Date(2026, 2, 2, 9, 0).getTime()
    const entry = await storedWorklog(OPEN, start, 3_600, 'c')
    renderRow(entry, OPEN)
    fireEvent.click(screen.getByRole('button', { name: 'Edit entry' }))
    const save = () => screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement
    expect(save().disabled).toBe(true)
    const input = screen.getByLabelText('Move to issue')
    fireEvent.change(input, { target: { value: 'KOL-1' } })
    fireEvent.click(await screen.findByText('Fix the login page', { selector: '*' }))
    expect(save().disabled).toBe(true)
    fireEvent.change(screen.getByLabelText('Move to issue'), { target: { value: 'KOL-2' } })
    fireEvent.click(await screen.findByText('Write the release notes', { selector: '*' }))
    expect(save().disabled).toBe(false)
    fireEvent.click(save())
    fireEvent.click(save())
    await screen.findByText('Moved to KOL-2')
    expect(argsOf('move_worklog')).toEqual([
      {
        oldIssueId: '10001',
        oldWorklogId: entry.id,
        oldIssueKey: 'KOL-1',
        newIssueId: '10002',
        startedAtMs: start,
        durationSec: 3_600,
        comment: 'c',
      },
    ])
  })
})

describe('a draft row', () => {
  it('sends a changed range with the stored start and comment, and says "Draft updated"', async () => {
    const draft = await createDraft(new Date(2026, 2, 2, 9, 0).getTime(), 3_600, 'idea')
    render(<DraftRow draft={draft} />, { wrapper: layer!.wrapper })
    expect(screen.getByText('Draft — until you assign a ticket')).toBeTruthy()
    typeIn('Start', '08:00')
    leaveGroup(field('Start'))
    await screen.findByText('Draft updated')
    expect(await listDrafts()).toMatchObject([
      { id: draft.id, startedAtMs: new Date(2026, 2, 2, 8, 0).getTime(), durationSec: 7_200, comment: 'idea' },
    ])
  })

  it('assigning books the draft to the chosen issue and removes it', async () => {
    const start = new Date(2026, 2, 2, 9, 0).getTime()
    const draft = await createDraft(start, 3_600, 'idea')
    render(<DraftRow draft={draft} />, { wrapper: layer!.wrapper })
    fireEvent.click(screen.getByTitle('Click to assign a Jira ticket — posts the worklog and removes the draft'))
    fireEvent.change(screen.getByLabelText('Assign to issue'), { target: { value: 'KOL-2' } })
    fireEvent.click(await screen.findByText('Write the release notes', { selector: '*' }))
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    await screen.findByText('Posted to KOL-2')
    expect(argsOf('create_worklog').slice(-1)).toEqual([
      { issueId: '10002', startedAtMs: start, durationSec: 3_600, comment: 'idea' },
    ])
    expect(await listDrafts()).toEqual([])
  })

  it('shows the offline badge while a queued change waits', () => {
    const draft = { id: 'pending:1', startedAtMs: 0, durationSec: 60, comment: null, createdAt: 0 }
    render(<DraftRow draft={draft} syncState="pending_update" />, { wrapper: layer!.wrapper })
    expect(screen.getByTitle('Saved offline — will sync when online')).toBeTruthy()
  })
})

describe('a row with still fields', () => {
  const inputs = (row: HTMLElement) => row.querySelectorAll('input').length
  const stillTexts = (row: HTMLElement) => [...row.querySelectorAll('.tl-still')].map((box) => box.textContent)

  it.each([
    ['the pointer enters it', (row: HTMLElement) => fireEvent.pointerEnter(row)],
    [
      'the focus reaches its issue chip',
      (row: HTMLElement) => fireEvent.focus(within(row).getByRole('button', { name: 'KOL-1' })),
    ],
    [
      'the focus reaches its trash button',
      (row: HTMLElement) => fireEvent.focus(within(row).getByRole('button', { name: 'Delete entry' })),
    ],
  ])('draws its texts without inputs and wakes for good when %s', async (_, wake) => {
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 23, 30).getTime(), 3_600)
    renderRow(entry, OPEN, { stillFields: true })
    const row = screen.getByTestId('worklog-row')
    expect(inputs(row)).toBe(0)
    expect(stillTexts(row)).toEqual(['02/03/2026', '23:30', '00:30', '1h 0m'])
    expect(within(row).getByTestId('next-day')).toBeTruthy()
    const trash = within(row).getByRole('button', { name: 'Delete entry' })
    act(() => wake(row))
    // Waking replaces the fields alone: a press on the trash button as the pointer arrives is not lost.
    expect(within(row).getByRole('button', { name: 'Delete entry' })).toBe(trash)
    expect([field('Date').value, field('Start').value, field('End').value, field('Duration').value]).toEqual([
      '02/03/2026',
      '23:30',
      '00:30',
      '1h 0m',
    ])
    fireEvent.pointerLeave(row)
    fireEvent.blur(field('Start'))
    expect(inputs(row)).toBe(4)
  })

  it('is awake while selected, so that a timeline click can focus its duration', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const entry = await storedWorklog(OPEN, new Date(2026, 2, 2, 9, 0).getTime(), 3_600)
    const view = renderRow(entry, OPEN, { stillFields: true, isSelected: false, clickPulse: 0 })
    expect(screen.queryByLabelText('Duration')).toBeNull()
    view.rerender(
      <>
        <WorklogRow entry={entry} issue={OPEN} stillFields isSelected clickPulse={1} />
        <button type="button">elsewhere</button>
      </>,
    )
    act(() => {
      vi.advanceTimersByTime(100)
    })
    expect(document.activeElement).toBe(field('Duration'))
  })

  it('a draft row is still too until the pointer enters it', async () => {
    const draft = await createDraft(new Date(2026, 2, 2, 9, 0).getTime(), 3_600, 'idea')
    render(<DraftRow draft={draft} stillFields />, { wrapper: layer!.wrapper })
    const row = screen.getByTestId('draft-row')
    expect(inputs(row)).toBe(0)
    expect(stillTexts(row)).toEqual(['02/03/2026', '09:00', '10:00', '1h 0m'])
    act(() => {
      fireEvent.pointerEnter(row)
    })
    expect(inputs(row)).toBe(4)
  })
})
