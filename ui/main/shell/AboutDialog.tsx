// The about dialog (the application menu's "About" item): the mark, the name, the version, and the
// maker's web site when the build names one (the setting VITE_MAKER_URL).
import { Anchor, Modal, Stack, Text } from '@mantine/core'
import { useEffect, useState } from 'react'
import { addons } from '../../shared/bridge'
import { openUrl } from '../../shared/commands/client'
import { KolvexLogoFull } from '../../shared/ui/Logo'

export const MAKER_URL: string = import.meta.env.VITE_MAKER_URL ?? ''

export function AboutDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [version, setVersion] = useState<string>(__KOLVEX_VERSION__)
  useEffect(() => {
    if (!open) return
    let live = true
    addons.getVersion().then((v) => { if (live) setVersion(v) }, () => {})
    return () => { live = false }
  }, [open])
  return (
    <Modal opened={open} onClose={onClose} centered size="xs" withCloseButton={false} radius="lg" data-testid="about-dialog">
      <Stack align="center" gap={6} py="md">
        <KolvexLogoFull height={34} />
        <Text size="sm" c="dimmed">Version {version}</Text>
        <Text size="xs" c="dimmed" ta="center">Time tracking that books your work to Jira.</Text>
        {MAKER_URL !== '' && (
          <Anchor size="xs" component="button" onClick={() => { void openUrl(MAKER_URL).catch(() => {}) }}>{MAKER_URL.replace(/^https?:\/\//, '')}</Anchor>
        )}
      </Stack>
    </Modal>
  )
}
