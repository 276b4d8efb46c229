import { Stack, Text, Title } from '@mantine/core'

export function ProfileSection() {
  return (
    <Stack gap="xs">
      <Title order={3}>Profile</Title>
      <Text size="sm" c="dimmed">Coming soon</Text>
    </Stack>
  )
}
