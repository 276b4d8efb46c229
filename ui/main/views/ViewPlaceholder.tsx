import { Stack, Text } from '@mantine/core'

/** The empty stand-in of a view that is not built yet: its name, centred. */
export function ViewPlaceholder({ id, title }: { id: string; title: string }) {
  return (
    <Stack align="center" justify="center" h="100%" mih={240} gap={4} data-testid={`view-${id}`}>
      <Text fw={600} size="lg">{title}</Text>
      <Text size="sm" c="dimmed">Coming soon</Text>
    </Stack>
  )
}
