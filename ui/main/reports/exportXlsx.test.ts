import ExcelJS from 'exceljs'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useTimeZone } from '../../test-support/tz'
import {
  buildWorklogsWorkbook,
  downloadBytes,
  exportFileName,
  initiativeText,
  sanitizeExportName,
  xmlSafeText,
  XLSX_MIME,
  type DownloadOutcomeSource,
} from './exportXlsx'
import { draftEntry, issue, jiraEntry } from './fixtures'
import { THREE_ZONES } from '../../test-support/tz'

async function readBack(bytes: ArrayBuffer) {
  const workbook = new ExcelJS.Workbook()
  await workbook.xlsx.load(bytes)
  return workbook
}

describe('buildWorklogsWorkbook read back', () => {
  it('writes one sheet "Details" with bold headers, widths, numeric hours and plain text cells', async () => {
    useTimeZone('Europe/Prague')
    const now = new Date(Date.UTC(2025, 2, 12, 10, 0, 0))
    const entries = [
      jiraEntry(
        new Date(2025, 2, 12, 9, 5, 7),
        5400,
        issue('KV-1', 'Write the report', { initiativeKey: 'INIT-1', initiativeSummary: 'Growth' }),
      ),
      draftEntry(new Date(2025, 2, 11, 23, 30), 59),
      jiraEntry(
        new Date(2025, 2, 11, 8),
        1,
        issue('KV-2', '=HYPERLINK("http://evil","x")', { initiativeKey: 'INIT-2' }),
      ),
      jiraEntry(new Date(2025, 2, 10, 8), 3600, issue('KV-3', 'Bad\u0001chars\u000Bhere\ttab')),
    ]
    const workbook = await readBack(await buildWorklogsWorkbook(entries, 'Ada Lovelace', now))
    expect(workbook.worksheets.map((s) => s.name)).toEqual(['Details'])
    expect(workbook.creator).toBe('Ada Lovelace')
    expect(workbook.created.getTime()).toBe(now.getTime())
    const sheet = workbook.getWorksheet('Details')!
    const header = sheet.getRow(1)
    expect([1, 2, 3, 4].map((c) => header.getCell(c).value)).toEqual([
      'Initiative',
      'Issues',
      'Work start time',
      'Time spent (hours)',
    ])
    expect([1, 2, 3, 4].map((c) => header.getCell(c).font?.bold)).toEqual([true, true, true, true])
    expect([1, 2, 3, 4].map((c) => sheet.getColumn(c).width)).toEqual([30, 60, 22, 18])
    const rows = [2, 3, 4, 5].map((r) => [1, 2, 3, 4].map((c) => sheet.getRow(r).getCell(c).value))
    expect(rows).toEqual([
      ['INIT-1: Growth', 'KV-1: Write the report', '12.03.2025 09:05:07', 1.5],
      ['Unassigned', '(unassigned draft)', '11.03.2025 23:30:00', 0.02],
      ['INIT-2', 'KV-2: =HYPERLINK("http://evil","x")', '11.03.2025 08:00:00', 0],
      ['', 'KV-3: Badcharshere\ttab', '10.03.2025 08:00:00', 1],
    ])
    for (let r = 2; r <= 5; r++) {
      const hours = sheet.getRow(r).getCell(4)
      expect(hours.type).toBe(ExcelJS.ValueType.Number)
      expect(hours.numFmt).toBe('0.00')
      expect(sheet.getRow(r).getCell(2).type).toBe(ExcelJS.ValueType.String)
    }
    expect(sheet.rowCount).toBe(5)
  })

  it('names "Velmora" as the creator without a name', async () => {
    const workbook = await readBack(await buildWorklogsWorkbook([], '  ', new Date()))
    expect(workbook.creator).toBe('Velmora')
    expect(workbook.getWorksheet('Details')!.rowCount).toBe(1)
  })
})

describe('cell texts', () => {
  it.each([
    ['INIT-1', 'Growth', 'INIT-1: Growth'],
    ['INIT-1', undefined, 'INIT-1'],
    ['INIT-1', '  ', 'INIT-1'],
    [undefined, 'Growth', ''],
  ])('initiative %s / %s', (key, summary, expected) => {
    expect(initiativeText(key, summary)).toBe(expected)
  })

  it.each([
    ['a\u0000b\u0008c\u001Fd', 'abcd'],
    ['keep\ttab\nlf\rcr', 'keep\ttab\nlf\rcr'],
    ['x\uFFFEy\uFFFFz', 'xyz'],
    ['lone \uD800 high, pair \uD83D\uDE00 ok, lone \uDC00 low', 'lone  high, pair \uD83D\uDE00 ok, lone  low'],
  ])('xmlSafeText(%j)', (text, expected) => {
    expect(xmlSafeText(text)).toBe(expected)
  })
})

describe('file names', () => {
  it.each([
    ['  Ada   Lovelace ', 'Ada_Lovelace'],
    ['a/b\\c:d*e?f"g<h>i|j', 'abcdefghij'],
    [' / : * ? ', ''],
    ['a _ b', 'a_b'],
    ['tab\there\u0007bell', 'tab_herebell'],
  ])('sanitizeExportName(%j)', (name, expected) => {
    expect(sanitizeExportName(name)).toBe(expected)
  })

  it.each(THREE_ZONES)('names a whole month by its month in %s', (zone) => {
    useTimeZone(zone)
    expect(exportFileName('', '2025-02-01', '2025-02-28')).toBe('worklogs_02_2025.xlsx')
    expect(exportFileName('Ada Lovelace', '2024-12-01', '2024-12-31')).toBe('Ada_Lovelace_12_2024.xlsx')
    expect(exportFileName(' ? ', '2024-02-01', '2024-02-29')).toBe('worklogs_02_2024.xlsx')
    expect(exportFileName('', '2025-03-01', '2025-03-30')).toBe('worklogs_2025-03-01_2025-03-30.xlsx')
    expect(exportFileName('', '2025-02-02', '2025-02-08')).toBe('worklogs_2025-02-02_2025-02-08.xlsx')
    expect(exportFileName('', '2025-01-01', '2025-02-28')).toBe('worklogs_2025-01-01_2025-02-28.xlsx')
    expect(exportFileName('', '2025-02-30', '2025-02-28')).toBe('worklogs_2025-02-30_2025-02-28.xlsx')
  })
})

describe('downloadBytes', () => {
  afterEach(() => vi.useRealTimers())

  function fakeShell() {
    const handlers = new Map<string, (payload: never) => void>()
    let off = 0
    const shell: DownloadOutcomeSource = {
      listen: (event, handler) => {
        handlers.set(event, handler as (payload: never) => void)
        return Promise.resolve(() => {
          off += 1
        })
      },
    }
    const send = (event: string, payload: unknown) =>
      (handlers.get(event) as ((p: unknown) => void) | undefined)?.(payload)
    return { shell, send, offCount: () => off }
  }

  function stubUrls() {
    const revoke = vi.fn()
    Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:x'), revokeObjectURL: revoke })
    return revoke
  }

  it('clicks a temporary link with the name and releases the address 1,000 ms later', async () => {
    vi.useFakeTimers()
    const revoke = stubUrls()
    const clicked: string[] = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.download}@${this.href}`)
    })
    await expect(downloadBytes(new ArrayBuffer(4), 'a.xlsx', XLSX_MIME)).resolves.toBeNull()
    expect(clicked).toEqual(['a.xlsx@blob:x'])
    expect(document.querySelectorAll('a')).toHaveLength(0)
    vi.advanceTimersByTime(999)
    expect(revoke).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(revoke).toHaveBeenCalledWith('blob:x')
    click.mockRestore()
  })

  it("in the shell, waits for the word on its own file and fails with the shell's error", async () => {
    stubUrls()
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {})
    const ok = fakeShell()
    const landed = downloadBytes(new ArrayBuffer(1), 'w.xlsx', XLSX_MIME, ok.shell)
    await Promise.resolve()
    ok.send('download-finished', { suggestedName: 'other.xlsx', path: '/tmp/other.xlsx' })
    ok.send('download-finished', { suggestedName: 'w.xlsx', path: '/home/u/Downloads/w (1).xlsx' })
    await expect(landed).resolves.toBe('/home/u/Downloads/w (1).xlsx')
    expect(ok.offCount()).toBe(2)

    const bad = fakeShell()
    const failed = downloadBytes(new ArrayBuffer(1), 'w.xlsx', XLSX_MIME, bad.shell)
    await Promise.resolve()
    bad.send('download-failed', { suggestedName: 'w.xlsx', error: 'No space left on device' })
    await expect(failed).rejects.toThrow('No space left on device')
    click.mockRestore()
  })
})
