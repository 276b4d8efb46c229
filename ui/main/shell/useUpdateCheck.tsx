// The main window's update checks: automatic ones 5 s after mount and every 5 h while the preference
// is on (none within 5 min of the last), the application menu's check at once, and the bar that
// offers an update with "Later" and "Install & restart".
import { Button, Group, Paper, ScrollArea, Text } from '@mantine/core'
import { useCallback, useEffect, useRef, useState } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import type { ToastApi } from '../../shared/ui/Toast'
import { onWindowEvent } from '../../shared/windowEvents'
import { checkForAppUpdate, installAppUpdate, isAutoUpdateCheckOn, type AppUpdate } from '../toolkit/updates'

export const FIRST_UPDATE_CHECK_MS = 5_000
export const UPDATE_CHECK_EVERY_MS = 18_000_000
export const UPDATE_CHECK_MIN_GAP_MS = 300_000

export interface UpdateCheck {
  available: AppUpdate | null
  installing: boolean
  later: () => void
  install: () => void
}

export function useUpdateCheck(toast: ToastApi | null): UpdateCheck {
  const [available, setAvailable] = useState<AppUpdate | null>(null)
  const [installing, setInstalling] = useState(false)
  const dismissed = useRef(new Set<string>())
  const lastCheck = useRef(0)
  const autoOn = useRef(isAutoUpdateCheckOn())
  const toastRef = useRef(toast)
  useEffect(() => {
    toastRef.current = toast
  })

  useEffect(() => {
    return onWindowEvent('auto-check-updates-changed', (on) => {
      autoOn.current = typeof on === 'boolean' ? on : isAutoUpdateCheckOn()
    })
  }, [])

  useEffect(() => {
    let live = true
    const automatic = () => {
      if (!autoOn.current) return
      const now = Date.now()
      if (lastCheck.current !== 0 && now - lastCheck.current < UPDATE_CHECK_MIN_GAP_MS) return
      lastCheck.current = now
      checkForAppUpdate().then(
        (found) => {
          if (live && found && !dismissed.current.has(found.version)) setAvailable(found)
        },
        (error: unknown) => console.warn('[updater] check failed:', error),
      )
    }
    const first = setTimeout(automatic, FIRST_UPDATE_CHECK_MS)
    const every = setInterval(automatic, UPDATE_CHECK_EVERY_MS)
    return () => {
      live = false
      clearTimeout(first)
      clearInterval(every)
    }
  }, [])

  useNativeEvent('check-for-updates', () => {
    lastCheck.current = Date.now()
    checkForAppUpdate().then(
      (found) => {
        if (found) {
          dismissed.current.delete(found.version)
          setAvailable(found)
        } else {
          toastRef.current?.showToast("You're on the latest version", 'success')
        }
      },
      (error: unknown) => {
        console.warn('[updater] menu check failed:', error)
        toastRef.current?.showToast('Update check failed', 'danger')
      },
    )
  })

  const later = useCallback(() => {
    setAvailable((current) => {
      if (current) dismissed.current.add(current.version)
      return null
    })
  }, [])

  const install = useCallback(() => {
    if (!available || installing) return
    setInstalling(true)
    toastRef.current?.showToast('Downloading update…', 'neutral')
    installAppUpdate(available).catch((error: unknown) => {
      console.warn('[updater] install failed:', error)
      toastRef.current?.showToast('Update failed — please retry from Settings', 'danger')
      setInstalling(false)
    })
  }, [available, installing])

  return { available, installing, later, install }
}

/** The bar at the bottom right that offers an update. */
export function UpdateBar({ check }: { check: UpdateCheck }) {
  const { available, installing } = check
  if (!available) return null
  return (
    <Paper
      data-testid="update-bar"
      shadow="md"
      radius="md"
      p="sm"
      withBorder
      style={{ position: 'fixed', right: 16, bottom: 16, maxWidth: 360, zIndex: 600, background: 'var(--kv-bg-popup)' }}
    >
      <Text fw={600} size="sm">
        Update available — v{available.version}
      </Text>
      {available.body && (
        <ScrollArea.Autosize mah={80} mt={4}>
          {/* Release notes are shown as plain text, never as markup. */}
          <Text size="xs" c="dimmed" style={{ whiteSpace: 'pre-line' }}>
            {available.body}
          </Text>
        </ScrollArea.Autosize>
      )}
      <Group justify="flex-end" gap="xs" mt="sm">
        <Button size="xs" variant="subtle" color="neutral" disabled={installing} onClick={check.later}>
          Later
        </Button>
        <Button size="xs" loading={installing} onClick={check.install}>
          Install &amp; restart
        </Button>
      </Group>
    </Paper>
  )
}
