// Shown in place of an empty list when the period was never loaded and the page is offline.
import { Stack, Text } from '@mantine/core'
import { IconCloudOff } from '@tabler/icons-react'

export interface OfflinePeriodNoticeProps {
  message?: string
}

export const OFFLINE_PERIOD_MESSAGE = "This period hasn't been loaded yet \u2014 reconnect to view it."

export function OfflinePeriodNotice({ message = OFFLINE_PERIOD_MESSAGE }: OfflinePeriodNoticeProps) {
  return (
    <Stack align="center" gap={4} py="xl" data-testid="offline-period-notice">
      <IconCloudOff size={28} aria-hidden style={{ color: 'var(--kv-text-tertiary)' }} />
      <Text fw={600}>You&apos;re offline</Text>
      <Text size="sm" c="dimmed">
        {message}
      </Text>
    </Stack>
  )
}
