// Small local forms of pieces the time log and the calendar own (today's date, the range picker, the
// offline notice, the public holidays). The reports screen uses these until those land, then theirs.
import { Button, Group, Popover, Stack, Text, TextInput } from '@mantine/core'
import { useQuery } from '@tanstack/react-query'
import { useEffect, useState, type ReactNode } from 'react'
import { getRegionCode } from '../../shared/commands/client'
import { formatDay } from '../../shared/time/jira'

/** Today as "YYYY-MM-DD", renewed at local midnight. */
export function useTodayText(): string {
  const [today, setToday] = useState(() => formatDay(new Date()))
  useEffect(() => {
    const now = new Date()
    const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)
    const timer = setTimeout(() => setToday(formatDay(new Date())), next.getTime() - now.getTime() + 50)
    return () => clearTimeout(timer)
  }, [today])
  return today
}

export function PeriodOfflineNotice() {
  return (
    <Stack align="center" gap={2} py="lg" data-testid="offline-period-notice">
      <Text fw={600}>You&apos;re offline</Text>
      <Text size="sm" c="dimmed">This period hasn&apos;t been loaded yet — reconnect to view it.</Text>
    </Stack>
  )
}

export interface RangePopoverProps {
  opened: boolean
  onClose: () => void
  start: string
  end: string
  onChange: (start: string, end: string) => void
  children: ReactNode
}

/** A range picker anchored to its child: two days and "Apply". */
export function RangePopover({ opened, onClose, start, end, onChange, children }: RangePopoverProps) {
  const [from, setFrom] = useState(start)
  const [to, setTo] = useState(end)
  useEffect(() => {
    if (opened) {
      setFrom(start)
      setTo(end)
    }
  }, [opened, start, end])
  const valid = /^\d{4}-\d{2}-\d{2}$/.test(from) && /^\d{4}-\d{2}-\d{2}$/.test(to) && from <= to
  return (
    <Popover opened={opened} onChange={(open) => { if (!open) onClose() }} position="bottom-start" shadow="md">
      <Popover.Target>{children}</Popover.Target>
      <Popover.Dropdown>
        <Stack gap="xs">
          <Group gap="xs">
            <TextInput type="date" label="From" value={from} onChange={(e) => setFrom(e.currentTarget.value)} data-testid="range-from" />
            <TextInput type="date" label="To" value={to} onChange={(e) => setTo(e.currentTarget.value)} data-testid="range-to" />
          </Group>
          <Button size="xs" disabled={!valid} onClick={() => { onChange(from, to); onClose() }}>Apply</Button>
        </Stack>
      </Popover.Dropdown>
    </Popover>
  )
}

type HolidaysModule = typeof import('date-holidays')

async function holidayDates(region: string, year: number): Promise<string[]> {
  const loaded = (await import('date-holidays')) as HolidaysModule & { default: HolidaysModule['default'] }
  const Holidays = loaded.default
  const calendar = new Holidays(region, { languages: ['en'] })
  const list = calendar.getHolidays(year) || []
  return list.filter((h) => h.type === 'public').map((h) => h.date.slice(0, 10))
}

const EMPTY = new Set<string>()

/** The public-holiday dates of the native region for the given years (empty until computed or on failure). */
export function useHolidayDates(years: readonly number[]): ReadonlySet<string> {
  const region = useQuery({ queryKey: ['region-code'], queryFn: getRegionCode, staleTime: Infinity, retry: false })
  const code = (region.data ?? (region.isError ? 'CZ' : null))?.trim().toUpperCase() ?? null
  const key = [...new Set(years)].sort().join(',')
  const holidays = useQuery({
    queryKey: ['report-holidays', code, key],
    enabled: code !== null,
    staleTime: Infinity,
    queryFn: async () => {
      try {
        const lists = await Promise.all(key.split(',').map((year) => holidayDates(code!, Number(year))))
        return new Set(lists.flat())
      } catch (error) {
        console.warn('[holidays] compute failed:', error)
        return new Set<string>()
      }
    },
  })
  return holidays.data ?? EMPTY
}
