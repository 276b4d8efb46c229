// A progress card of logged time against a goal: the total (with a running timer's seconds), the
// goal, a bar, and either the percentage or how far the goal was passed.
import { Group, Paper, Stack, Text } from '@mantine/core'
import { formatDuration } from '../../shared/time/jira'

export interface GoalProgressCardProps {
  label: string
  subtitle: string
  loggedSeconds: number
  goalSeconds: number
  liveExtraSeconds?: number
}

export interface GoalProgress {
  total: number
  percent: number
  reached: boolean
  goalLabel: string
}

export function goalProgress(loggedSeconds: number, goalSeconds: number, liveExtraSeconds = 0): GoalProgress {
  const total = loggedSeconds + liveExtraSeconds
  return {
    total,
    percent: goalSeconds > 0 ? Math.min((total / goalSeconds) * 100, 100) : 0,
    reached: total >= goalSeconds,
    goalLabel: `${Math.round(goalSeconds / 3600)}h`,
  }
}

export function GoalProgressCard({
  label,
  subtitle,
  loggedSeconds,
  goalSeconds,
  liveExtraSeconds = 0,
}: GoalProgressCardProps) {
  const { total, percent, reached, goalLabel } = goalProgress(loggedSeconds, goalSeconds, liveExtraSeconds)
  const accent = reached ? 'var(--kv-success-500)' : 'var(--kv-primary-500)'
  return (
    <Paper
      p="md"
      radius="lg"
      data-testid={`goal-card-${label.toLowerCase().replace(/\s+/g, '-')}`}
      data-reached={reached ? 'true' : 'false'}
      style={{
        border: `1px solid ${reached ? 'var(--kv-success-500)' : 'var(--kv-divider)'}`,
        background: 'var(--kv-bg-surface)',
      }}
    >
      <Stack gap={10}>
        <Group justify="space-between" align="flex-start" wrap="nowrap">
          <div>
            <Text fw={700}>{label}</Text>
            <Text size="xs" c="dimmed">
              {subtitle}
            </Text>
          </div>
          <Stack gap={0} align="flex-end">
            <Text fw={700} size="lg" style={{ color: accent }} data-testid="goal-total">
              {formatDuration(total)}
            </Text>
            <Text size="xs" c="dimmed">
              goal: {goalLabel}
            </Text>
          </Stack>
        </Group>
        <div style={{ height: 10, borderRadius: 5, background: 'var(--kv-bg-level2)', overflow: 'hidden' }}>
          <div
            data-testid="goal-bar"
            style={{
              width: `${percent}%`,
              height: '100%',
              borderRadius: 5,
              transition: 'width 500ms ease',
              background: reached ? 'var(--kv-success-500)' : 'var(--kv-secondary-500)',
            }}
          />
        </div>
        <Group justify="space-between">
          <Text size="xs" c="dimmed">
            {formatDuration(total)} / {goalLabel}
          </Text>
          {reached ? (
            <Text size="xs" fw={700} style={{ color: 'var(--kv-success-500)' }} data-testid="goal-status">
              ✓ Goal reached! +{formatDuration(total - goalSeconds)} extra
            </Text>
          ) : (
            <Text size="xs" c="dimmed" data-testid="goal-status">
              {Math.round(percent)}%
            </Text>
          )}
        </Group>
      </Stack>
    </Paper>
  )
}
