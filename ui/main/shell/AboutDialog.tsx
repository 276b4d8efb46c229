// The about dialog (the application menu's "About" item): the mark, the name, the version, the
// maker's web site when the build names one (the setting VITE_MAKER_URL), and the credit the public
// holiday data's licence asks for.
import { Anchor, Modal, Stack, Text } from '@mantine/core'
import { useEffect, useState } from 'react'
import { addons } from '../../shared/bridge'
import { openUrl } from '../../shared/commands/client'
import { KolvexLogoFull } from '../../shared/ui/Logo'

export const MAKER_URL: string = import.meta.env.VITE_MAKER_URL ?? ''

/** The public-holiday data's source and licence (CC BY-SA 4.0 asks for credit and the licence's name). */
export const HOLIDAY_DATA_CREDIT = {
  source: 'date-holidays',
  sourceUrl: 'https://github.com/commenthol/date-holidays',
  licence: 'CC BY-SA 4.0',
  licenceUrl: 'https://creativecommons.org/licenses/by-sa/4.0/',
} as const

const visit = (url: string) => {
  void openUrl(url).catch(() => {})
}

export function AboutDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [version, setVersion] = useState<string>(__KOLVEX_VERSION__)
  useEffect(() => {
    if (!open) return
    let live = true
    addons.getVersion().then(
      (v) => {
        if (live) setVersion(v)
      },
      () => {},
    )
    return () => {
      live = false
    }
  }, [open])
  return (
    <Modal
      opened={open}
      onClose={onClose}
      centered
      size="xs"
      withCloseButton={false}
      radius="lg"
      data-testid="about-dialog"
    >
      <Stack align="center" gap={6} py="md">
        <KolvexLogoFull height={34} />
        <Text size="sm" c="dimmed">
          Version {version}
        </Text>
        <Text size="xs" c="dimmed" ta="center">
          Time tracking that books your work to Jira.
        </Text>
        {MAKER_URL !== '' && (
          <Anchor size="xs" component="button" onClick={() => visit(MAKER_URL)}>
            {MAKER_URL.replace(/^https?:\/\//, '')}
          </Anchor>
        )}
        <Text size="xs" c="dimmed" ta="center" mt={6} data-testid="holiday-credit">
          Public holidays from{' '}
          <Anchor size="xs" component="button" onClick={() => visit(HOLIDAY_DATA_CREDIT.sourceUrl)}>
            {HOLIDAY_DATA_CREDIT.source}
          </Anchor>
          , data licensed under{' '}
          <Anchor size="xs" component="button" onClick={() => visit(HOLIDAY_DATA_CREDIT.licenceUrl)}>
            {HOLIDAY_DATA_CREDIT.licence}
          </Anchor>
        </Text>
      </Stack>
    </Modal>
  )
}
