// The period's entries as a one-sheet workbook, and its download. The workbook library is large, so
// it is loaded only when an export runs.
import type { AppEvents } from '../../shared/bridge'
import { entryDurationSec, type TimeLogEntry } from '../../shared/query/entries'
import { parseDayText, roundHours } from './reportData'

export const XLSX_MIME = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'
export const DEFAULT_CREATOR = 'Velmora'

/** The sheet's columns: header, key and width. */
export const DETAIL_COLUMNS = [
  { header: 'Initiative', key: 'initiative', width: 30 },
  { header: 'Issues', key: 'issue', width: 60 },
  { header: 'Work start time', key: 'started', width: 22 },
  { header: 'Time spent (hours)', key: 'hours', width: 18 },
] as const

// XML 1.0 admits tab, line feed and carriage return among the control characters, and neither
// U+FFFE nor U+FFFF; a lone surrogate cannot be encoded at all. Spreadsheet programs refuse a file
// that holds any of them.
const XML_FORBIDDEN =
  // eslint-disable-next-line no-control-regex
  /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

/** Text from Jira made safe for a workbook cell: the characters XML 1.0 forbids are dropped. */
export function xmlSafeText(text: string): string {
  return text.replace(XML_FORBIDDEN, '')
}

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n))

/** A local time as "DD.MM.YYYY HH:mm:ss". */
export function formatStartedText(at: Date): string {
  return `${pad2(at.getDate())}.${pad2(at.getMonth() + 1)}.${at.getFullYear()} ${pad2(at.getHours())}:${pad2(at.getMinutes())}:${pad2(at.getSeconds())}`
}

/** The "Initiative" cell of a Jira issue: "KEY: Summary", "KEY" without a summary, empty without a key. */
export function initiativeText(initiativeKey: string | undefined, initiativeSummary: string | undefined): string {
  if (!initiativeKey) return ''
  return `${initiativeKey}: ${initiativeSummary ?? ''}`.trim().replace(/:\s*$/, '')
}

export interface DetailRow {
  initiative: string
  issue: string
  started: string
  hours: number
}

/** The sheet's rows, in the entries' order. */
export function detailRows(entries: readonly TimeLogEntry[]): DetailRow[] {
  return entries.map((entry) => {
    const started = formatStartedText(entry.started)
    const hours = roundHours(entryDurationSec(entry))
    if (entry.kind === 'draft') return { initiative: 'Unassigned', issue: '(unassigned draft)', started, hours }
    return {
      initiative: xmlSafeText(initiativeText(entry.issue.initiativeKey, entry.issue.initiativeSummary)),
      issue: xmlSafeText(`${entry.issue.issueKey}: ${entry.issue.summary}`),
      started,
      hours,
    }
  })
}

type ExcelJsModule = typeof import('exceljs')

async function loadExcelJs(): Promise<ExcelJsModule> {
  const loaded = (await import('exceljs')) as ExcelJsModule & { default?: ExcelJsModule }
  // The browser build is a CommonJS bundle: its exports sit on the default export.
  return loaded.default?.Workbook ? loaded.default : loaded
}

/**
 * The workbook of the entries: one sheet "Details" with the four columns, a bold header row and the
 * hours as numbers shown with two decimals. Every text cell is written as a plain string value, so
 * that a summary starting with "=" stays text and never becomes a formula.
 */
export async function buildWorklogsWorkbook(
  entries: readonly TimeLogEntry[],
  fullName: string,
  now: Date,
): Promise<ArrayBuffer> {
  const ExcelJS = await loadExcelJs()
  const workbook = new ExcelJS.Workbook()
  workbook.creator = xmlSafeText(fullName).trim() || DEFAULT_CREATOR
  workbook.created = now
  const sheet = workbook.addWorksheet('Details')
  sheet.columns = DETAIL_COLUMNS.map((column) => ({ ...column }))
  sheet.getRow(1).font = { bold: true }
  for (const row of detailRows(entries)) {
    const added = sheet.addRow([])
    // Cell values are set one by one as typed strings and numbers: the row helper would read an
    // object such as { formula } if one were ever passed, a plain string never is.
    added.getCell(1).value = row.initiative
    added.getCell(2).value = row.issue
    added.getCell(3).value = row.started
    added.getCell(4).value = row.hours
  }
  sheet.getColumn('hours').numFmt = '0.00'
  const bytes = await workbook.xlsx.writeBuffer()
  const view = bytes as unknown as Uint8Array
  return view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength) as ArrayBuffer
}

/**
 * A user name as a file-name part: the characters file systems refuse and control characters
 * dropped, trimmed, every run of blanks one "_", runs of "_" one "_". The characters go first, so
 * that a name of blanks and such characters leaves nothing (and the caller's default name).
 */
export function sanitizeExportName(name: string): string {
  return (
    name
      // eslint-disable-next-line no-control-regex
      .replace(/[\\/:*?"<>|\u0000-\u0008\u000E-\u001F\u007F]/g, '')
      .trim()
      .replace(/\s+/g, '_')
      .replace(/_+/g, '_')
  )
}

/** The download's name: "<base>_MM_YYYY.xlsx" for one whole calendar month, else "<base>_<first>_<last>.xlsx". */
export function exportFileName(name: string, firstDay: string, lastDay: string): string {
  const base = sanitizeExportName(name) || 'worklogs'
  const first = parseDayText(firstDay)
  const last = parseDayText(lastDay)
  if (
    first &&
    last &&
    first.getDate() === 1 &&
    first.getFullYear() === last.getFullYear() &&
    first.getMonth() === last.getMonth() &&
    last.getDate() === new Date(last.getFullYear(), last.getMonth() + 1, 0).getDate()
  ) {
    return `${base}_${pad2(first.getMonth() + 1)}_${first.getFullYear()}.xlsx`
  }
  return `${base}_${firstDay}_${lastDay}.xlsx`
}

/** How long the shell may take to say where a download landed before the export counts as failed. */
export const NATIVE_DOWNLOAD_TIMEOUT_MS = 30_000

/** What the page needs of the shell to learn a download's outcome (absent in a plain browser). */
export interface DownloadOutcomeSource {
  listen<E extends 'download-finished' | 'download-failed'>(
    event: E,
    handler: (payload: AppEvents[E]) => void,
  ): Promise<() => void>
}

/**
 * Saves bytes as a file through a temporary link, clicked and removed at once; the object address
 * is released 1,000 ms later. In the program's own window the shell saves the file and says where it
 * went: then this waits for that word and fails with the shell's error text, so a file that did not
 * land is never reported as downloaded. In a plain browser the click is all there is.
 */
export async function downloadBytes(
  bytes: ArrayBuffer,
  name: string,
  mime: string,
  shell: DownloadOutcomeSource | null = null,
): Promise<string | null> {
  const outcome = shell ? waitForDownload(shell, name) : null
  // Registered before the click, so that no answer is missed; an error of the wait is read below.
  outcome?.catch(() => {})
  const url = URL.createObjectURL(new Blob([bytes], { type: mime }))
  const link = document.createElement('a')
  link.href = url
  link.download = name
  link.style.display = 'none'
  document.body.appendChild(link)
  try {
    link.click()
  } finally {
    link.remove()
    setTimeout(() => URL.revokeObjectURL(url), 1_000)
  }
  return outcome ? await outcome : null
}

async function waitForDownload(shell: DownloadOutcomeSource, name: string): Promise<string> {
  const unlisten: (() => void)[] = []
  let done = false
  const keep = (off: () => void) => (done ? off() : unlisten.push(off))
  try {
    return await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the download did not finish')), NATIVE_DOWNLOAD_TIMEOUT_MS)
      unlisten.push(() => clearTimeout(timer))
      void shell
        .listen('download-finished', (payload) => {
          if (payload.suggestedName === name) resolve(payload.path)
        })
        .then(keep)
      void shell
        .listen('download-failed', (payload) => {
          if (payload.suggestedName === name) reject(new Error(payload.error))
        })
        .then(keep)
    })
  } finally {
    done = true
    for (const off of unlisten) off()
  }
}

export interface ExportInput {
  entries: readonly TimeLogEntry[]
  fullName: string
  /** The period's own first and last day, "YYYY-MM-DD". */
  startDate: string
  endDate: string
}

/** Builds the period's workbook and downloads it; fails with the writer's or the shell's error. */
export async function exportWorklogsXlsx(
  input: ExportInput,
  shell: DownloadOutcomeSource | null = null,
  now: Date = new Date(),
): Promise<string | null> {
  const bytes = await buildWorklogsWorkbook(input.entries, input.fullName, now)
  return downloadBytes(bytes, exportFileName(input.fullName, input.startDate, input.endDate), XLSX_MIME, shell)
}
