// Reports of booked time: for a chosen period, the summary cards, the hours per day and the time per
// issue, and the period's entries as a workbook download. It writes nothing.
import {
  ActionIcon,
  Button,
  Card,
  Group,
  Select,
  Skeleton,
  Stack,
  Table,
  Text,
  TextInput,
  Tooltip,
} from '@mantine/core'
import { IconDownload, IconEye, IconEyeOff } from '@tabler/icons-react'
import { useQuery, useQueryClient } from '@tanstack/react-query'
import { startTransition, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react'
import { listen } from '../../shared/bridge'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { getConfig, openJiraIssue } from '../../shared/commands/client'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { useCurrentUser } from '../../shared/query/hooks'
import { useWorklogEntries, worklogRangeQuery } from '../../shared/query/useWorklogEntries'
import { formatDay, formatDuration } from '../../shared/time/jira'
import { useToday } from '../../shared/time/useToday'
import { DateRangePopover } from '../../shared/ui/DatePickers'
import { OfflinePeriodNotice } from '../../shared/ui/OfflinePeriodNotice'
import { ToastContext } from '../../shared/ui/Toast'
import { useHoverTarget } from '../../shared/ui/useHoverTarget'
import { DailyHoursChart } from './DailyHoursChart'
import { exportWorklogsXlsx, type DownloadOutcomeSource } from './exportXlsx'
import {
  DRAFT_BUCKET_KEY,
  REPORT_PERIODS,
  dailyHoursSeries,
  formatDayFirst,
  formatEarnings,
  issueBreakdown,
  periodRangeText,
  type IssueBreakdownRow,
  reportPeriodRange,
  reportSummary,
  type ReportPeriod,
  type ReportPeriodId,
} from './reportData'
import { useReportHolidays } from './useReportHolidays'

export const CONFIG_QUERY_KEY = ['config'] as const

/** In the program's own window the shell says whether a download landed; a plain browser says nothing. */
function shellDownloads(): DownloadOutcomeSource | null {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.kolvexIpc ? { listen } : null
}

function SummaryCard({
  label,
  value,
  loading,
  action,
}: {
  label: string
  value: string
  loading: boolean
  action?: React.ReactNode
}) {
  return (
    <Card
      withBorder
      radius="lg"
      padding="md"
      style={{ flex: 1, minWidth: 140 }}
      data-testid={`card-${label.toLowerCase().replace(/\s+/g, '-')}`}
    >
      <Group justify="space-between" gap={4} wrap="nowrap">
        <Text size="xs" c="dimmed" fw={600}>
          {label}
        </Text>
        {action}
      </Group>
      {loading ? (
        <Skeleton height={26} mt={6} width="70%" />
      ) : (
        <Text fw={700} size="xl" mt={4} data-testid="card-value">
          {value}
        </Text>
      )}
    </Card>
  )
}

/**
 * The rows the issue table draws at once when it grows: the table shows about ten in its height, and
 * a year touches dozens of issues, whose rows follow after the first frame.
 */
export const FIRST_ROWS = 15

/** How many of `total` rows to draw now: as many as before (at least FIRST_ROWS), and all after the next paint. */
function useRowsInSteps(total: number): number {
  const [drawn, setDrawn] = useState(() => Math.min(total, FIRST_ROWS))
  useEffect(() => {
    if (drawn >= total) return
    let timer: ReturnType<typeof setTimeout> | undefined
    const later = () => {
      timer = setTimeout(() => startTransition(() => setDrawn(total)), 0)
    }
    const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(later) : (later(), 0)
    return () => {
      if (frame && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame)
      clearTimeout(timer)
    }
  }, [drawn, total])
  return Math.min(total, Math.max(drawn, FIRST_ROWS))
}

function BreakdownRows({ rows }: { rows: readonly IssueBreakdownRow[] }) {
  const shown = useRowsInSteps(rows.length)
  return (
    <>
      {rows.slice(0, shown).map((row) => (
        <BreakdownRow key={row.issueKey} row={row} />
      ))}
    </>
  )
}

function BreakdownRow({ row }: { row: IssueBreakdownRow }) {
  return (
    <Table.Tr>
      <Table.Td>
        {row.issueKey === DRAFT_BUCKET_KEY ? (
          <Text size="sm" fs="italic" c="dimmed">
            Drafts
          </Text>
        ) : (
          <Text
            size="sm"
            fw={600}
            component="button"
            onClick={() => {
              openJiraIssue(row.issueKey).catch((error: unknown) =>
                console.warn('[reports] open_jira_issue failed:', error),
              )
            }}
            style={{
              color: 'var(--kv-secondary-500)',
              background: 'none',
              border: 0,
              padding: 0,
              cursor: 'pointer',
              textDecoration: row.isClosed ? 'line-through' : undefined,
            }}
          >
            {row.issueKey}
          </Text>
        )}
      </Table.Td>
      <Table.Td style={{ maxWidth: 320 }}>
        <Text size="sm" truncate>
          {row.summary}
        </Text>
      </Table.Td>
      <Table.Td style={{ textAlign: 'right' }}>{formatDuration(row.totalSeconds)}</Table.Td>
      <Table.Td>{formatDayFirst(row.lastLogged)}</Table.Td>
    </Table.Tr>
  )
}

export function ReportsView() {
  const toast = useContext(ToastContext)
  const cache = useQueryClient()
  const today = useToday()
  const [period, setPeriod] = useState<ReportPeriodId>('thismonth')
  const [custom, setCustom] = useState(() => ({ start: `${today.slice(0, 8)}01`, end: today }))
  const [earningsShown, setEarningsShown] = useState(false)
  // The toggle's tooltip names what a press does; a press changes it, and it closes until the pointer moves.
  const earningsHover = useHoverTarget(earningsShown)
  const [rangeOpen, setRangeOpen] = useState(false)
  const [exporting, setExporting] = useState(false)
  const rangeAnchor = useRef<HTMLInputElement>(null)

  const range = useMemo(
    () => reportPeriodRange(period, today, custom.start, custom.end),
    [period, today, custom.start, custom.end],
  )
  const { entries, isLoading, offlineUncached } = useWorklogEntries(
    range.startDate,
    range.endDate,
    range.start,
    range.end,
  )
  const { data: user } = useCurrentUser()
  const config = useQuery({
    queryKey: CONFIG_QUERY_KEY,
    queryFn: getConfig,
    staleTime: 0,
    refetchOnMount: 'always',
    refetchOnWindowFocus: 'always',
    retry: false,
  })
  useNativeEvent('config-changed', () => {
    void cache.invalidateQueries({ queryKey: CONFIG_QUERY_KEY })
  })
  const holidays = useReportHolidays(range.start.getFullYear(), range.end.getFullYear())

  const summary = useMemo(() => reportSummary(entries), [entries])
  const points = useMemo(
    () => dailyHoursSeries(range.start, range.end, entries, holidays),
    [range.start, range.end, entries, holidays],
  )
  const rows = useMemo(() => issueBreakdown(entries), [entries])
  const earnings = config.data
    ? formatEarnings(summary.totalSeconds, config.data.hourlyRate, config.data.currency)
    : null

  // A newly chosen period is read from the choice on, not only once the screen has drawn it waiting.
  const readAhead = useCallback(
    (next: ReportPeriod) => {
      void cache.prefetchQuery(worklogRangeQuery(next.startDate, next.endDate, next.start, next.end))
    },
    [cache],
  )

  const onExport = useCallback(async () => {
    if (!user) {
      toast?.showToast('Cannot export — current user not loaded yet', 'warning')
      return
    }
    if (entries.length === 0) {
      toast?.showToast('Nothing to export for this period', 'warning')
      return
    }
    setExporting(true)
    try {
      await exportWorklogsXlsx(
        { entries, fullName: user.displayName, startDate: formatDay(range.start), endDate: formatDay(range.end) },
        shellDownloads(),
      )
      toast?.showToast('Export downloaded', 'success')
    } catch (error) {
      toast?.showToast(`Export failed: ${errorMessage(error)}`, 'danger')
    } finally {
      setExporting(false)
    }
  }, [user, entries, range.start, range.end, toast])

  const rangeText =
    period === 'custom' ? `${formatDayFirst(range.start)} → ${formatDayFirst(range.end)}` : periodRangeText(range)

  return (
    <Stack gap="md" p="lg" data-testid="view-reports">
      <Group justify="space-between" wrap="nowrap">
        <Group gap="sm" wrap="nowrap">
          <Text fw={700} size="xl">
            Reports
          </Text>
          <Select
            aria-label="Period"
            data-headline-control="true"
            data={REPORT_PERIODS as { value: string; label: string }[]}
            value={period}
            onChange={(value) => {
              if (!value) return
              readAhead(reportPeriodRange(value as ReportPeriodId, today, custom.start, custom.end))
              setPeriod(value as ReportPeriodId)
            }}
            allowDeselect={false}
            w={150}
            size="sm"
            comboboxProps={{ withinPortal: true }}
          />
          {period === 'custom' ? (
            <>
              <TextInput
                ref={rangeAnchor}
                readOnly
                aria-label="Custom range"
                data-headline-control="true"
                value={rangeText}
                onClick={() => setRangeOpen((open) => !open)}
                w={220}
                size="sm"
                styles={{ input: { cursor: 'pointer' } }}
              />
              <DateRangePopover
                open={rangeOpen}
                anchorRef={rangeAnchor}
                onClose={() => setRangeOpen(false)}
                start={custom.start}
                end={custom.end}
                onChange={(start, end) => {
                  readAhead(reportPeriodRange('custom', today, start, end))
                  setCustom({ start, end })
                }}
              />
            </>
          ) : (
            <Text
              size="xs"
              c="dimmed"
              style={{ cursor: 'pointer' }}
              data-testid="period-range-text"
              onClick={() => {
                setCustom({ start: formatDay(range.start), end: formatDay(range.end) })
                setPeriod('custom')
              }}
            >
              {rangeText}
            </Text>
          )}
        </Group>
        <Button
          leftSection={<IconDownload size={16} />}
          onClick={() => {
            void onExport()
          }}
          disabled={entries.length === 0}
          loading={exporting}
          size="sm"
        >
          Export XLSX
        </Button>
      </Group>

      <Group gap="md" grow wrap="nowrap">
        <SummaryCard label="Total time" value={formatDuration(summary.totalSeconds)} loading={isLoading} />
        <SummaryCard label="Days worked" value={String(summary.daysWorked)} loading={isLoading} />
        <SummaryCard label="Issues touched" value={String(summary.issuesTouched)} loading={isLoading} />
        {earnings !== null && (
          <SummaryCard
            label="Earnings"
            value={earningsShown ? earnings : '••••'}
            loading={isLoading}
            action={
              <Tooltip label={earningsShown ? 'Hide earnings' : 'Show earnings'} opened={earningsHover.hovered}>
                <ActionIcon
                  {...earningsHover.targetProps}
                  variant="subtle"
                  size="sm"
                  aria-label={earningsShown ? 'Hide earnings' : 'Show earnings'}
                  onClick={() => setEarningsShown((shown) => !shown)}
                >
                  {earningsShown ? <IconEyeOff size={14} /> : <IconEye size={14} />}
                </ActionIcon>
              </Tooltip>
            }
          />
        )}
      </Group>

      <Card withBorder radius="lg" padding="md" h={280}>
        <Text fw={600} size="sm" mb="xs">
          Daily hours
        </Text>
        {!isLoading && offlineUncached && entries.length === 0 ? (
          <OfflinePeriodNotice />
        ) : (
          // While the period loads, its chart (the days, bands and axes, no bars yet) is laid out
          // hidden under the placeholder, so that the answer only has to raise the bars.
          <div style={{ position: 'relative' }}>
            <div style={isLoading ? { visibility: 'hidden' } : undefined} aria-hidden={isLoading || undefined}>
              <DailyHoursChart points={points} />
            </div>
            {isLoading && <Skeleton height={220} pos="absolute" top={0} left={0} data-testid="chart-placeholder" />}
          </div>
        )}
      </Card>

      <Card withBorder radius="lg" padding="md">
        <Text fw={600} size="sm" mb="xs">
          Issues breakdown
        </Text>
        {isLoading ? (
          <Skeleton height={120} />
        ) : rows.length === 0 ? (
          offlineUncached ? (
            <OfflinePeriodNotice />
          ) : (
            <Text size="sm" c="dimmed" py="md" ta="center">
              No entries for this period
            </Text>
          )
        ) : (
          <Table.ScrollContainer minWidth={480} maxHeight={360}>
            <Table stickyHeader highlightOnHover data-testid="issue-breakdown">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Issue</Table.Th>
                  <Table.Th>Summary</Table.Th>
                  <Table.Th style={{ textAlign: 'right' }}>Total</Table.Th>
                  <Table.Th>Last logged</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                <BreakdownRows rows={rows} />
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        )}
      </Card>
    </Stack>
  )
}
