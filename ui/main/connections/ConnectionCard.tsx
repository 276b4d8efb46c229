// The list entries: the stored connection (edit, and a test of the stored values) and "Add new
// connection" (locked while a connection exists: one Jira connection at a time).
import { ActionIcon, Group, Text, Tooltip, UnstyledButton } from '@mantine/core'
import { IconPencil, IconPlus, IconRefresh } from '@tabler/icons-react'
import { useEffect, useRef, useState, type MouseEvent } from 'react'
import { getConfig, testConnection } from '../../shared/commands/client'
import { useCurrentUser } from '../../shared/query/hooks'
import { JiraIdentity } from './JiraIdentity'

const SPIN_ID = 'kv-connection-spin'

function useSpinKeyframes() {
  useEffect(() => {
    if (document.getElementById(SPIN_ID)) return
    const style = document.createElement('style')
    style.id = SPIN_ID
    style.textContent = '@keyframes kv-connection-spin { to { transform: rotate(360deg) } }'
    document.head.appendChild(style)
  }, [])
}

export interface ConnectionCardProps {
  onEdit: () => void
  onTestSuccess: () => void
  onTestFail: () => void
  connectionInvalid: boolean
}

export function ConnectionCard({ onEdit, onTestSuccess, onTestFail, connectionInvalid }: ConnectionCardProps) {
  useSpinKeyframes()
  const jiraUser = useCurrentUser()
  const [hover, setHover] = useState(false)
  const [testing, setTesting] = useState(false)
  const running = useRef(false)

  const test = async (event: MouseEvent) => {
    event.stopPropagation()
    if (running.current) return
    running.current = true
    setTesting(true)
    try {
      const config = await getConfig()
      await testConnection(config.baseUrl, config.email, config.apiToken)
      onTestSuccess()
    } catch {
      onTestFail()
    } finally {
      running.current = false
      setTesting(false)
    }
  }

  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="connection-card"
      onClick={onEdit}
      onKeyDown={(event) => {
        if (event.key === 'Enter') onEdit()
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'space-between',
        gap: 12,
        padding: 14,
        borderRadius: 12,
        cursor: 'pointer',
        border: `1px solid ${hover ? 'var(--kv-primary-400, #4c8dff)' : 'var(--kv-divider, #ddd)'}`,
        background: hover ? 'var(--kv-primary-softBg, rgba(0,0,0,0.03))' : 'var(--kv-bg-surface, transparent)',
      }}
    >
      <JiraIdentity user={jiraUser.data} />
      <Group gap={6} wrap="nowrap">
        <Tooltip label="Edit connection">
          <ActionIcon
            variant="subtle"
            color="neutral"
            size={28}
            aria-label="Edit connection"
            onClick={(event) => {
              event.stopPropagation()
              onEdit()
            }}
          >
            <IconPencil size={16} />
          </ActionIcon>
        </Tooltip>
        <Tooltip label={connectionInvalid ? 'Connection invalid — click to re-test' : 'Test connection'}>
          <ActionIcon
            variant="subtle"
            color={connectionInvalid ? 'warning' : 'neutral'}
            size={28}
            aria-label={connectionInvalid ? 'Connection invalid — click to re-test' : 'Test connection'}
            aria-busy={testing || undefined}
            onClick={(event) => {
              void test(event)
            }}
            style={{ position: 'relative', overflow: 'visible' }}
          >
            <IconRefresh
              size={16}
              style={testing ? { animation: 'kv-connection-spin 0.8s linear infinite' } : undefined}
            />
            {connectionInvalid && !testing && (
              <span
                data-testid="invalid-dot"
                style={{
                  position: 'absolute',
                  top: -4,
                  right: -4,
                  width: 13,
                  height: 13,
                  borderRadius: '50%',
                  fontSize: 9,
                  fontWeight: 700,
                  lineHeight: '13px',
                  textAlign: 'center',
                  color: '#fff',
                  background: 'var(--kv-warning-500, #c77700)',
                }}
              >
                !
              </span>
            )}
          </ActionIcon>
        </Tooltip>
      </Group>
    </div>
  )
}

export function AddConnectionCard({ onClick, locked = false }: { onClick: () => void; locked?: boolean }) {
  const [hover, setHover] = useState(false)
  const lit = hover && !locked
  return (
    <UnstyledButton
      data-testid="add-connection-card"
      aria-disabled={locked || undefined}
      onClick={() => {
        if (!locked) onClick()
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        padding: 14,
        borderRadius: 12,
        width: '100%',
        border: `1px dashed ${lit ? 'var(--kv-primary-400, #4c8dff)' : 'var(--kv-divider, #ccc)'}`,
        background: lit ? 'var(--kv-primary-softBg, rgba(0,0,0,0.03))' : 'transparent',
        opacity: locked ? 0.5 : 1,
        cursor: locked ? 'default' : 'pointer',
      }}
    >
      <span
        style={{
          width: 40,
          height: 40,
          borderRadius: '50%',
          border: '1px dashed var(--kv-text-tertiary, #999)',
          display: 'grid',
          placeItems: 'center',
        }}
      >
        <IconPlus size={18} />
      </span>
      <Text size="sm" fw={500}>
        Add new connection
      </Text>
    </UnstyledButton>
  )
}
