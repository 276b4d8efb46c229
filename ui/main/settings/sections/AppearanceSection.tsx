import { Stack, Text, Title } from '@mantine/core'

export function AppearanceSection() {
  return (
    <Stack gap="xs">
      <Title order={3}>Appearance</Title>
      <Text size="sm" c="dimmed">Coming soon</Text>
    </Stack>
  )
}
