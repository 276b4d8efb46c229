// The application's version, the automatic-check preference the main shell's update checks follow,
// and a manual check with the install of what it finds (the updater add-on verifies and installs the
// archive, the process add-on restarts the program).
import { Button, Group, Stack, Switch, Text, Title } from '@mantine/core'
import { IconRefresh } from '@tabler/icons-react'
import { useEffect, useState } from 'react'
import { addons } from '../../../shared/bridge'
import { useToast } from '../../../shared/ui/Toast'
import {
  checkForAppUpdate,
  installAppUpdate,
  isAutoUpdateCheckOn,
  setAutoUpdateCheck,
  type AppUpdate,
} from '../../toolkit/updates'

export const UPDATE_TEXTS = {
  latest: "You're on the latest version.",
  unreachable: "Couldn't reach the update server.",
  available: (version: string) => `Update available: v${version}`,
} as const

export function UpdatesSection() {
  const toast = useToast()
  const [autoCheck, setAutoCheck] = useState(isAutoUpdateCheckOn)
  const [version, setVersion] = useState('')
  const [checking, setChecking] = useState(false)
  const [installing, setInstalling] = useState(false)
  const [found, setFound] = useState<AppUpdate | null>(null)
  const [message, setMessage] = useState('')

  useEffect(() => {
    let live = true
    addons.getVersion().then(
      (v) => {
        if (live) setVersion(v)
      },
      (error: unknown) => console.warn('[updater] version unknown:', error),
    )
    return () => {
      live = false
    }
  }, [])

  const check = () => {
    setChecking(true)
    setMessage('')
    setFound(null)
    checkForAppUpdate()
      .then(
        (update) => {
          setFound(update)
          setMessage(update ? UPDATE_TEXTS.available(update.version) : UPDATE_TEXTS.latest)
        },
        (error: unknown) => {
          console.warn('[updater] check failed:', error)
          setMessage(UPDATE_TEXTS.unreachable)
          toast.showToast('Update check failed', 'danger')
        },
      )
      .finally(() => setChecking(false))
  }

  const install = () => {
    if (!found || installing) return
    setInstalling(true)
    toast.showToast('Downloading update…', 'neutral')
    // On success the program restarts; nothing here runs after it.
    installAppUpdate(found).catch((error: unknown) => {
      console.warn('[updater] install failed:', error)
      toast.showToast('Update failed', 'danger')
      setInstalling(false)
    })
  }

  return (
    <Stack gap="lg" data-testid="settings-updates">
      <Stack gap={4}>
        <Title order={3}>Updates</Title>
        <Text size="sm" c="dimmed">
          Keep Kolvex up to date.
        </Text>
      </Stack>

      <Group justify="space-between" maw={520}>
        <Text size="sm" fw={500}>
          Current version
        </Text>
        <Text size="sm" ff="monospace" data-testid="current-version">
          {version ? `v${version}` : '…'}
        </Text>
      </Group>

      <Group justify="space-between" maw={520} wrap="nowrap">
        <Stack gap={2}>
          <Text size="sm" fw={500}>
            Automatically check for updates
          </Text>
          <Text size="xs" c="dimmed">
            On launch and every 5 hours.
          </Text>
        </Stack>
        <Switch
          aria-label="Automatically check for updates"
          checked={autoCheck}
          onChange={(event) => {
            const on = event.currentTarget.checked
            setAutoCheck(on)
            setAutoUpdateCheck(on)
          }}
        />
      </Group>

      <Stack gap="xs">
        <Group gap="sm">
          <Button
            variant="outline"
            leftSection={<IconRefresh size={16} />}
            loading={checking}
            disabled={installing}
            onClick={check}
          >
            Check for updates now
          </Button>
          {found && (
            <Button loading={installing} onClick={install}>
              Install v{found.version} &amp; restart
            </Button>
          )}
        </Group>
        {message !== '' && (
          <Text size="sm" c="dimmed" data-testid="update-status">
            {message}
          </Text>
        )}
      </Stack>
    </Stack>
  )
}
