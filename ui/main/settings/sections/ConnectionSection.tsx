// The Jira connection as a settings section. Stand-in until the connection screens are built; they
// call onForgotten after the connection was forgotten.
import { Stack, Text, Title } from '@mantine/core'
import type { SettingsSectionProps } from '../sections'

export function ConnectionSection(_props: SettingsSectionProps) {
  return (
    <Stack gap="xs" data-stand-in="true">
      <Title order={3}>Connection Setup</Title>
      <Text size="sm" c="dimmed">Coming soon</Text>
    </Stack>
  )
}
