// The providers a connection can be made to: only Jira (Atlassian) today, three more shown as coming.
// The marks are simple drawings of our own.
import { Badge, SimpleGrid, Stack, Text, UnstyledButton } from '@mantine/core'
import { useState, type ReactNode } from 'react'

export type ProviderId = 'jira' | 'toggl' | 'clockify' | 'freelo'

export function AtlassianMark({ size = 44 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 44 44" aria-hidden>
      <defs>
        <linearGradient id="kv-atlassian-blue" x1="0" y1="1" x2="0.4" y2="0">
          <stop offset="0" stopColor="#0052cc" />
          <stop offset="1" stopColor="#2684ff" />
        </linearGradient>
      </defs>
      <path
        d="M13.2 20.6c-.6-.7-1.6-.6-2 .2L3.3 36.6c-.4.8.2 1.7 1 1.7h11c.4 0 .8-.2 1-.6 2.4-4.9 1-12.4-3.1-17.1z"
        fill="url(#kv-atlassian-blue)"
      />
      <path
        d="M21 5.6c-4.4 7-4.1 14.7-1.2 20.6l5.3 10.5c.2.4.6.6 1 .6h11c.9 0 1.4-.9 1-1.7L22.9 5.6c-.4-.8-1.5-.8-1.9 0z"
        fill="#2684ff"
      />
    </svg>
  )
}

function Monogram({ letter, colour }: { letter: string; colour: string }) {
  return (
    <svg width={44} height={44} viewBox="0 0 44 44" aria-hidden>
      <circle cx="22" cy="22" r="20" fill={colour} />
      <text x="22" y="29" textAnchor="middle" fontSize="20" fontWeight="700" fill="#fff" fontFamily="sans-serif">
        {letter}
      </text>
    </svg>
  )
}

export interface ConnectionProvider {
  id: ProviderId
  label: string
  available: boolean
  logo: ReactNode
}

export const CONNECTION_PROVIDERS: readonly ConnectionProvider[] = [
  { id: 'jira', label: 'Atlassian', available: true, logo: <AtlassianMark /> },
  { id: 'toggl', label: 'Toggl', available: false, logo: <Monogram letter="T" colour="#e57cd8" /> },
  { id: 'clockify', label: 'Clockify', available: false, logo: <Monogram letter="C" colour="#03a9f4" /> },
  { id: 'freelo', label: 'Freelo', available: false, logo: <Monogram letter="F" colour="#2ecc71" /> },
]

function ProviderCard({ provider, onSelect }: { provider: ConnectionProvider; onSelect: (id: 'jira') => void }) {
  const [hover, setHover] = useState(false)
  const [pressed, setPressed] = useState(false)
  const live = provider.available
  return (
    <UnstyledButton
      aria-label={provider.label}
      aria-disabled={!live || undefined}
      data-provider={provider.id}
      onClick={() => {
        if (live && provider.id === 'jira') onSelect('jira')
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => {
        setHover(false)
        setPressed(false)
      }}
      onMouseDown={() => setPressed(true)}
      onMouseUp={() => setPressed(false)}
      style={{
        position: 'relative',
        padding: 16,
        borderRadius: 12,
        textAlign: 'center',
        border: `1px solid ${live && hover ? 'var(--kv-primary-400, #4c8dff)' : 'var(--kv-divider, #ddd)'}`,
        background: live && hover ? 'var(--kv-primary-softBg, rgba(0,0,0,0.03))' : 'var(--kv-bg-surface, transparent)',
        opacity: live ? 1 : 0.5,
        cursor: live ? 'pointer' : 'not-allowed',
        transform: live && pressed ? 'scale(0.98)' : undefined,
        transition: 'transform 120ms, background 120ms, border-color 120ms',
      }}
    >
      {!live && (
        <Badge size="xs" variant="light" style={{ position: 'absolute', top: 8, right: 8 }}>
          Soon
        </Badge>
      )}
      <Stack align="center" gap={8}>
        {provider.logo}
        <Text size="sm" fw={600}>
          {provider.label}
        </Text>
      </Stack>
    </UnstyledButton>
  )
}

/** The grid of providers; only "jira" is ever passed to onSelect. */
export function ConnectionProviderPicker({ onSelect }: { onSelect: (id: 'jira') => void }) {
  return (
    <Stack gap="sm" data-testid="provider-picker">
      <Text fw={600}>Choose a provider</Text>
      <SimpleGrid cols={2} spacing="sm">
        {CONNECTION_PROVIDERS.map((provider) => (
          <ProviderCard key={provider.id} provider={provider} onSelect={onSelect} />
        ))}
      </SimpleGrid>
    </Stack>
  )
}
