import { Group, Loader, Paper, Text } from '@mantine/core'
import { ThemedRoot, useRootPalette } from '../shared/theme/ThemedRoot'
import { ErrorBoundary } from '../shared/ui/ErrorBoundary'
import { LogoMark } from '../shared/ui/Logo'

/** The popover's frame: its own rounded card in the palette's theme, with the compact fallback. */
export function PopoverRoot() {
  const palette = useRootPalette()
  return (
    <ThemedRoot palette={palette}>
      <ErrorBoundary compact>
        <Paper
          data-testid="popover-frame"
          radius={14}
          shadow="lg"
          style={{ height: '100vh', background: 'var(--kv-bg-body)', padding: 16, boxSizing: 'border-box' }}
        >
          <Group gap="xs">
            <LogoMark size={22} />
            <Text fw={600} c="var(--kv-text-primary)">Kolvex</Text>
          </Group>
          <Group justify="center" mt="xl"><Loader size="sm" /></Group>
        </Paper>
      </ErrorBoundary>
    </ThemedRoot>
  )
}
