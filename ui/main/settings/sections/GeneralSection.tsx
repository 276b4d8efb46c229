import { Stack, Text, Title } from '@mantine/core'

export function GeneralSection() {
  return (
    <Stack gap="xs">
      <Title order={3}>General</Title>
      <Text size="sm" c="dimmed">Coming soon</Text>
    </Stack>
  )
}
