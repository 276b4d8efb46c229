// The companion browser extension: one card per browser, each checking the extension's heartbeat at
// mount and every 10 s for as long as the main shell lives. The heartbeat does not tell the browsers
// apart, so one live extension shows both cards as installed.
import { Anchor, Badge, Box, Group, Paper, Stack, Text, Title } from '@mantine/core'
import { IconBrandFirefox } from '@tabler/icons-react'
import { useEffect, useState, type ReactNode } from 'react'
import { openUrl } from '../../../shared/commands/client'
import { CHROME_STORE_URL, FIREFOX_STORE_URL, isExtensionAlive } from '../../../shared/extension/browserExtension'

export const EXTENSION_CHECK_EVERY_MS = 10_000

const DESCRIPTION =
  'Reads the currently open Jira ticket in your browser and surfaces it in the tracker so you can start timing with one click.'

export interface BrowserExtension {
  id: 'chrome' | 'firefox'
  name: string
  description: string
  listing: string
  icon: ReactNode
}

/** The Chrome mark in its four colours, drawn here rather than shipped as a picture file. */
function ChromeLogo() {
  return (
    <svg width={22} height={22} viewBox="0 0 48 48" aria-hidden="true">
      <path fill="#db4437" d="M24 24L6.68 14A20 20 0 0 1 41.32 14Z" />
      <path fill="#ffcd40" d="M24 24L41.32 14A20 20 0 0 1 24 44Z" />
      <path fill="#0f9d58" d="M24 24L24 44A20 20 0 0 1 6.68 14Z" />
      <circle cx="24" cy="24" r="10" fill="#fff" />
      <circle cx="24" cy="24" r="7.5" fill="#4285f4" />
    </svg>
  )
}

export const BROWSER_EXTENSIONS: readonly BrowserExtension[] = [
  { id: 'chrome', name: 'Chrome Extension', description: DESCRIPTION, listing: CHROME_STORE_URL, icon: <ChromeLogo /> },
  {
    id: 'firefox',
    name: 'Firefox Extension',
    description: DESCRIPTION,
    listing: FIREFOX_STORE_URL,
    icon: <IconBrandFirefox size={22} color="#FF7139" stroke={1.8} />,
  },
]

/** true: alive, false: not, null: not known yet. */
export function useExtensionAlive(): boolean | null {
  const [alive, setAlive] = useState<boolean | null>(null)
  useEffect(() => {
    let live = true
    const check = () => {
      isExtensionAlive().then(
        (value) => {
          if (live) setAlive(value)
        },
        () => {
          if (live) setAlive(false)
        },
      )
    }
    check()
    const every = setInterval(check, EXTENSION_CHECK_EVERY_MS)
    return () => {
      live = false
      clearInterval(every)
    }
  }, [])
  return alive
}

export function ExtensionCard({ ext }: { ext: BrowserExtension }) {
  const alive = useExtensionAlive()
  const success = alive === true
  return (
    <Paper
      p="md"
      radius="lg"
      data-testid={`extension-card-${ext.id}`}
      data-alive={alive === null ? 'unknown' : String(alive)}
      style={{
        border: `1px solid ${success ? 'var(--kv-success-500)' : 'var(--kv-divider)'}`,
        background: success
          ? 'color-mix(in srgb, var(--kv-success-softBg) 55%, var(--kv-bg-surface))'
          : 'var(--kv-bg-surface)',
      }}
    >
      <Group align="flex-start" gap="md" wrap="nowrap">
        <Box
          w={36}
          h={36}
          style={{
            flex: 'none',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            borderRadius: 8,
            // The browsers' own colours stay readable on the soft tone, which the solid one would drown.
            background: success ? 'var(--kv-success-softBg)' : 'var(--kv-bg-level1)',
            border: `1px solid ${success ? 'var(--kv-success-500)' : 'transparent'}`,
          }}
        >
          {ext.icon}
        </Box>
        <Stack gap={4} style={{ minWidth: 0 }}>
          <Group gap="xs">
            <Text fw={600} size="sm">
              {ext.name}
            </Text>
            {alive === null && (
              <Badge size="xs" variant="light" color="neutral">
                Checking…
              </Badge>
            )}
            {alive === true && (
              <Badge size="xs" variant="filled" color="success">
                Installed
              </Badge>
            )}
          </Group>
          <Text size="xs" c="dimmed">
            {ext.description}
          </Text>
          {alive !== true && (
            <Anchor
              component="button"
              type="button"
              size="xs"
              fw={600}
              style={{ alignSelf: 'flex-start' }}
              onClick={() => {
                openUrl(ext.listing).catch((error: unknown) => console.warn('[extension] open_url failed:', error))
              }}
            >
              Download extension →
            </Anchor>
          )}
        </Stack>
      </Group>
    </Paper>
  )
}

export function ExtensionsSection() {
  return (
    <Stack gap="lg" data-testid="settings-extensions">
      <Stack gap={4}>
        <Title order={3}>Extensions</Title>
        <Text size="sm" c="dimmed">
          Browser extensions enhance Kolvex by reading context from your active tabs.
        </Text>
      </Stack>
      {BROWSER_EXTENSIONS.map((ext) => (
        <ExtensionCard key={ext.id} ext={ext} />
      ))}
    </Stack>
  )
}
