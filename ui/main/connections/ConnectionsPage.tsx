// The connection page: the list (the stored connection's card and "Add new connection"), the provider
// choice, the create form and the edit form, all kept mounted and slid between. Shown as the settings
// section and, while no connection exists, as the main window's connection view.
import { Stack, Title } from '@mantine/core'
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { getConfig } from '../../shared/commands/client'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { useToast } from '../../shared/ui/Toast'
import { useAuth } from '../auth/AuthProvider'
import { BackLink } from '../toolkit/BackLink'
import { SlideTransition } from '../toolkit/PageTransition'
import { AddConnectionCard, ConnectionCard } from './ConnectionCard'
import { CreateConnectionForm } from './CreateConnectionForm'
import { EditConnectionForm } from './EditConnectionForm'
import { ConnectionProviderPicker } from './ProviderPicker'
import { isConnection } from './store'

export type ConnectionsView = 'list' | 'create-type' | 'create-form' | 'edit'

/** The slide direction's order: a move to an equal or higher rank slides to the left. */
export const CONNECTIONS_VIEW_RANK: Record<ConnectionsView, number> = {
  list: 0,
  'create-type': 1,
  edit: 1,
  'create-form': 2,
}

export function ConnectionsPage({ onForgotten }: { onForgotten?: () => void }) {
  const { user } = useAuth()
  const { showToast } = useToast()
  const [view, setView] = useState<ConnectionsView>('list')
  const [exists, setExists] = useState(false)
  const [invalid, setInvalid] = useState(false)
  const [editCounter, setEditCounter] = useState(0)
  /** Rises with each read, so that an older answer never overwrites a newer one. */
  const reads = useRef(0)

  const readConnection = useCallback(async () => {
    const asked = ++reads.current
    try {
      const config = await getConfig()
      if (reads.current === asked) setExists(isConnection(config))
    } catch (error) {
      console.warn('[connection] get_config failed:', errorMessage(error))
    }
  }, [])

  useEffect(() => {
    void readConnection()
  }, [readConnection])
  useNativeEvent('config-changed', () => {
    void readConnection()
  })

  const leaveEdit = () => {
    setEditCounter((count) => count + 1)
    setView('list')
  }

  const views: Record<ConnectionsView, ReactNode> = {
    list: (
      <Stack gap="md">
        <Title order={3}>Connections Setup</Title>
        {exists && (
          <ConnectionCard
            connectionInvalid={invalid}
            onEdit={() => setView('edit')}
            onTestSuccess={() => {
              setInvalid(false)
              showToast('Connection is working', 'success')
            }}
            onTestFail={() => {
              setInvalid(true)
              showToast('Connection failed — check your credentials', 'danger')
            }}
          />
        )}
        <AddConnectionCard locked={exists} onClick={() => setView('create-type')} />
      </Stack>
    ),
    'create-type': (
      <Stack gap="md">
        <Title order={3}>New Connection</Title>
        <BackLink label="Back to connections" onClick={() => setView('list')} />
        <ConnectionProviderPicker onSelect={() => setView('create-form')} />
      </Stack>
    ),
    'create-form': (
      <Stack gap="md">
        <Title order={3}>Atlassian / Jira</Title>
        <BackLink label="Choose provider" onClick={() => setView('create-type')} />
        <CreateConnectionForm
          initialEmail={user?.email ?? ''}
          onCreated={() => {
            void readConnection()
            setView('list')
            showToast('New connection successfully added', 'success')
          }}
        />
      </Stack>
    ),
    edit: (
      <Stack gap="md">
        <Title order={3}>Edit Connection</Title>
        <BackLink label="Back to connections" onClick={leaveEdit} />
        <EditConnectionForm
          key={editCounter}
          onSaved={() => {
            setInvalid(false)
            leaveEdit()
          }}
          onForgotten={() => {
            void readConnection()
            setInvalid(false)
            leaveEdit()
            onForgotten?.()
          }}
        />
      </Stack>
    ),
  }

  return (
    <div data-testid="connections-page" data-connections-view={view}>
      <SlideTransition activeView={view} views={views} rank={CONNECTIONS_VIEW_RANK} />
    </div>
  )
}
