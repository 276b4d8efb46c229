import { Loader, Stack } from '@mantine/core'
import { KolvexLogoFull } from '../../shared/ui/Logo'

/** What the main window shows while the session and the connection are being checked. */
export function Splash() {
  return (
    <Stack
      align="center"
      gap="md"
      data-testid="splash"
      style={{
        height: '100vh',
        paddingTop: '25vh',
        boxSizing: 'border-box',
        background: 'var(--kv-bg-body)',
        borderRadius: 12,
      }}
    >
      <KolvexLogoFull height={36} />
      <Loader size="sm" />
    </Stack>
  )
}
