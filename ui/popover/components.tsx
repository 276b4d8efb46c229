// The parts of the popover panel: header with today's goal, the timer card, the issue sections and
// their rows, and the footer.
import { Box, Button, Group, Stack, Text, TextInput, Tooltip, UnstyledButton } from '@mantine/core'
import { IconApps, IconClock, IconLock, IconPlayerStopFilled, IconPower, IconSettings } from '@tabler/icons-react'
import type { CSSProperties, ReactNode } from 'react'
import { useRunningTimerNote } from '../shared/query/useRunningTimerNote'
import { KolvexLogoFull } from '../shared/ui/Logo'
import { NOTE_MAX_CHARS, goalProgress, type PopoverRow, type PopoverTimerView } from './model'

const chip: CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: 3,
  flex: 'none',
  padding: '1px 6px',
  borderRadius: 6,
  fontSize: 11,
  fontWeight: 600,
  lineHeight: '16px',
  whiteSpace: 'nowrap',
}

function KeyChip({ issueKey, strong }: { issueKey: string; strong?: boolean }) {
  return (
    <span
      data-testid="key-chip"
      style={{
        ...chip,
        background: strong ? 'var(--kv-warning-softBg)' : 'var(--kv-primary-softBg)',
        color: strong ? 'var(--kv-warning-softColor)' : 'var(--kv-primary-softColor)',
      }}
    >
      {issueKey}
    </span>
  )
}

export interface PopoverHeaderProps {
  todayTotalSeconds: number
  todayLiveSeconds: number
  dailyGoalHours: number | null
  onOpen(view: 'timelog' | 'goals'): void
}

export function PopoverHeader({ todayTotalSeconds, todayLiveSeconds, dailyGoalHours, onOpen }: PopoverHeaderProps) {
  const total = todayTotalSeconds + todayLiveSeconds
  const { percent, reached, label } = goalProgress(total, dailyGoalHours)
  const colour = reached ? 'var(--kv-success-500, var(--kv-success-solidBg))' : 'var(--kv-text-secondary)'
  return (
    <Group justify="space-between" wrap="nowrap" px={4} data-testid="popover-header">
      <UnstyledButton aria-label="Open Kolvex" onClick={() => onOpen('timelog')} style={{ display: 'flex' }}>
        <KolvexLogoFull height={20} />
      </UnstyledButton>
      {dailyGoalHours !== null && (
        <UnstyledButton
          data-testid="today-goal"
          data-reached={reached}
          onClick={() => onOpen('goals')}
          style={{ minWidth: 110 }}
        >
          <Group justify="space-between" gap={8} wrap="nowrap">
            <Text size="xs" c="var(--kv-text-tertiary)">
              Today goal
            </Text>
            <Text
              size="xs"
              fw={600}
              data-testid="today-goal-text"
              style={{ color: colour, fontVariantNumeric: 'tabular-nums' }}
            >
              {label}
            </Text>
          </Group>
          <Box mt={4} style={{ height: 4, borderRadius: 2, background: 'var(--kv-bg-level2)', overflow: 'hidden' }}>
            <Box
              data-testid="today-goal-bar"
              style={{
                height: '100%',
                width: `${percent}%`,
                background: colour,
                borderRadius: 2,
                transition: 'width 600ms ease',
              }}
            />
          </Box>
        </UnstyledButton>
      )}
    </Group>
  )
}

export interface TimerCardProps {
  timer: PopoverTimerView
  stopping: boolean
  onStop(): void
}

function RunningNote({ comment }: { comment: string | null }) {
  const note = useRunningTimerNote(comment, true)
  return (
    <TextInput
      size="xs"
      data-testid="timer-note"
      placeholder="Add a note…"
      maxLength={NOTE_MAX_CHARS}
      value={note.note}
      onChange={(event) => note.setNote(event.currentTarget.value)}
      onFocus={note.onFocus}
      onBlur={note.onBlur}
    />
  )
}

export function TimerCard({ timer, stopping, onStop }: TimerCardProps) {
  if (!timer.isRunning) {
    return (
      <Stack
        align="center"
        gap={4}
        py="md"
        data-testid="timer-card"
        data-state="idle"
        style={{ borderRadius: 12, background: 'var(--kv-bg-surface)', border: '1px solid var(--kv-divider)' }}
      >
        <IconClock size={22} color="var(--kv-text-tertiary)" />
        <Text size="sm" fw={600} c="var(--kv-text-primary)">
          No timer running
        </Text>
        <Text size="xs" c="var(--kv-text-tertiary)">
          Click an issue to start tracking
        </Text>
      </Stack>
    )
  }
  const strong = timer.longSessionLevel === 'strong'
  const accent = strong ? 'warning' : 'primary'
  const title = timer.issueKey === null ? 'No ticket' : timer.issueTitle || '—'
  return (
    <Stack
      gap={8}
      p="sm"
      data-testid="timer-card"
      data-state="running"
      data-level={timer.longSessionLevel}
      style={{
        borderRadius: 12,
        background: `var(--kv-${accent}-softBg)`,
        border: `1px solid var(--kv-${accent}-outlinedBorder, var(--kv-divider))`,
      }}
    >
      <Group justify="space-between" wrap="nowrap">
        <Text size="xs" fw={700} tt="uppercase" style={{ color: `var(--kv-${accent}-softColor)`, letterSpacing: 0.5 }}>
          Running
        </Text>
        <Text
          fw={700}
          size="lg"
          data-testid="timer-elapsed"
          style={{ color: `var(--kv-${accent}-softColor)`, fontVariantNumeric: 'tabular-nums' }}
        >
          {timer.elapsedLabel}
        </Text>
      </Group>
      <Group gap={6} wrap="nowrap">
        {timer.issueKey !== null && <KeyChip issueKey={timer.issueKey} strong={strong} />}
        <Tooltip label={title} openDelay={400} disabled={title === '—'}>
          <Text size="sm" fw={500} truncate="end" data-testid="timer-title" c="var(--kv-text-primary)">
            {title}
          </Text>
        </Tooltip>
      </Group>
      <RunningNote key={`${timer.issueKey ?? ''}:${timer.startedAt}`} comment={timer.comment} />
      {timer.longSessionLevel !== 'none' && (
        <Text
          size="xs"
          data-testid="long-session-hint"
          style={{ color: strong ? 'var(--kv-warning-softColor)' : 'var(--kv-text-tertiary)' }}
        >
          Long session · check if still active
        </Text>
      )}
      <Button
        size="xs"
        color={strong ? 'warning' : 'primary'}
        leftSection={<IconPlayerStopFilled size={14} />}
        loading={stopping}
        onClick={onStop}
        data-testid="stop-timer"
      >
        Stop timer
      </Button>
    </Stack>
  )
}

export function PopoverSection({
  title,
  secondary,
  children,
}: {
  title: string
  secondary?: string | null
  children: ReactNode
}) {
  return (
    <Stack gap={4} data-testid="popover-section">
      <Group justify="space-between" wrap="nowrap" px={4}>
        <Text size="xs" fw={700} tt="uppercase" c="var(--kv-text-tertiary)" style={{ letterSpacing: 0.5 }}>
          {title}
        </Text>
        {secondary && (
          <Text size="xs" c="var(--kv-text-tertiary)">
            {secondary}
          </Text>
        )}
      </Group>
      {children}
    </Stack>
  )
}

function trailingChip(row: PopoverRow): ReactNode {
  if (row.isClosed) {
    return (
      <span style={{ ...chip, background: 'var(--kv-bg-level2)', color: 'var(--kv-text-tertiary)' }}>
        <IconLock size={11} />
        Closed
      </span>
    )
  }
  if (row.source === 'browser-active')
    return (
      <span style={{ ...chip, background: 'var(--kv-primary-solidBg)', color: 'var(--kv-primary-solidColor, #fff)' }}>
        Active tab
      </span>
    )
  if (row.source === 'browser')
    return (
      <span style={{ ...chip, background: 'var(--kv-bg-level2)', color: 'var(--kv-text-secondary)' }}>Browser</span>
    )
  return null
}

export function PopoverIssueRow({ row, onRun }: { row: PopoverRow; onRun(row: PopoverRow): void }) {
  const disabled = row.action === 'disabled'
  const active = row.source === 'browser-active'
  return (
    <UnstyledButton
      className={disabled ? undefined : 'kv-popover-row'}
      data-testid="issue-row"
      data-key={row.issueKey}
      data-action={row.action}
      aria-disabled={disabled}
      onClick={() => {
        if (!disabled) onRun(row)
      }}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '7px 8px',
        borderRadius: 8,
        width: '100%',
        opacity: disabled ? 0.5 : 1,
        cursor: disabled ? 'default' : 'pointer',
        border: active ? '1px solid var(--kv-primary-outlinedBorder, var(--kv-primary-500))' : '1px solid transparent',
        background: active ? 'var(--kv-primary-softBg)' : undefined,
      }}
    >
      <KeyChip issueKey={row.issueKey} />
      <Tooltip label={row.title} openDelay={400} disabled={!row.title}>
        <Text size="sm" truncate="end" style={{ flex: 1, minWidth: 0 }} c="var(--kv-text-primary)">
          {row.title}
        </Text>
      </Tooltip>
      {trailingChip(row)}
    </UnstyledButton>
  )
}

export function PopoverFooterButton({ label, icon, onClick }: { label: string; icon: ReactNode; onClick(): void }) {
  return (
    <Button
      variant="subtle"
      color="gray"
      size="xs"
      leftSection={icon}
      onClick={onClick}
      style={{ flex: 1 }}
      data-testid={`footer-${label.toLowerCase().replace(/ /g, '-')}`}
    >
      {label}
    </Button>
  )
}

export function PopoverFooter({ onOpen, onQuit }: { onOpen(view: 'timelog' | 'settings'): void; onQuit(): void }) {
  return (
    <Box pt={6} style={{ borderTop: '1px solid var(--kv-divider)' }}>
      <Group gap={4} wrap="nowrap" grow>
        <PopoverFooterButton label="Open app" icon={<IconApps size={14} />} onClick={() => onOpen('timelog')} />
        <PopoverFooterButton label="Settings" icon={<IconSettings size={14} />} onClick={() => onOpen('settings')} />
        <PopoverFooterButton label="Quit" icon={<IconPower size={14} />} onClick={onQuit} />
      </Group>
    </Box>
  )
}
