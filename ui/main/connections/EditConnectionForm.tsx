// The stored Jira connection, edited: the fields start from get_config; Save tests the typed values
// against Jira and only then stores them (keeping the rate and currency stored at that moment) and
// copies them to the vault. The stored token is shown masked and stays in this component's state:
// it is never logged nor written anywhere else by the page.
import { Alert, Button, Divider, Group, Stack, Text } from '@mantine/core'
import { IconAlertTriangle } from '@tabler/icons-react'
import { useQueryClient } from '@tanstack/react-query'
import { useEffect, useRef, useState, type FormEvent } from 'react'
import { forgetConfig, getConfig } from '../../shared/commands/client'
import { deleteJiraCredentials } from '../../shared/hosted/vault'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { useCurrentUser } from '../../shared/query/hooks'
import { queryKeys } from '../../shared/query/keys'
import { useToast } from '../../shared/ui/Toast'
import { LoadingButton } from '../../shared/ui/LoadingButton'
import { emitWindowEvent } from '../../shared/windowEvents'
import { useAuth } from '../auth/AuthProvider'
import { ConnectionFields } from './ConnectionFields'
import { JiraIdentity } from './JiraIdentity'
import { storeValues, testValues, upsertVaultCopy, type ConnectionValues } from './store'

export interface EditConnectionFormProps {
  onSaved?: () => void
  onForgotten: () => void
}

const EMPTY: ConnectionValues = { baseUrl: '', email: '', apiToken: '' }

const same = (a: ConnectionValues, b: ConnectionValues) =>
  a.baseUrl === b.baseUrl && a.email === b.email && a.apiToken === b.apiToken

export function EditConnectionForm({ onSaved, onForgotten }: EditConnectionFormProps) {
  const { user } = useAuth()
  const cache = useQueryClient()
  const { showToast } = useToast()
  const jiraUser = useCurrentUser()
  const [values, setValues] = useState<ConnectionValues>(EMPTY)
  const [saved, setSaved] = useState<ConnectionValues>(EMPTY)
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [confirming, setConfirming] = useState(false)
  const [forgetting, setForgetting] = useState(false)
  const inFlight = useRef(false)
  const dirty = !same(values, saved)

  useEffect(() => {
    let live = true
    getConfig().then(
      (config) => {
        if (!live) return
        const stored = { baseUrl: config.baseUrl, email: config.email, apiToken: config.apiToken }
        setValues(stored)
        setSaved(stored)
      },
      (failure: unknown) => console.warn('[EditConnectionForm] getConfig error:', errorMessage(failure)),
    )
    return () => {
      live = false
    }
  }, [])

  useEffect(() => {
    if (!dirty) setError(null)
  }, [dirty])

  const submit = async (event: FormEvent) => {
    event.preventDefault()
    if (!dirty || inFlight.current) return
    inFlight.current = true
    setBusy(true)
    setError(null)
    const typed = values
    try {
      try {
        await testValues(typed)
      } catch (failure) {
        setError(errorMessage(failure))
        showToast('Connection failed — credentials not saved', 'danger')
        return
      }
      try {
        await storeValues(typed, 'keep-stored')
      } catch (failure) {
        setError(errorMessage(failure))
        return
      }
      setSaved(typed)
      upsertVaultCopy(user?.id, typed, '[EditConnectionForm] vault upsert failed:')
      void cache.invalidateQueries({ queryKey: queryKeys.currentUser })
      emitWindowEvent('trigger-reindex')
      showToast('Connection updated', 'success')
      onSaved?.()
    } finally {
      inFlight.current = false
      setBusy(false)
    }
  }

  const forget = async () => {
    setForgetting(true)
    try {
      await forgetConfig()
      if (user?.id) await deleteJiraCredentials(user.id)
      cache.clear()
      onForgotten()
    } catch (failure) {
      console.warn('[EditConnectionForm] forgetConfig error:', errorMessage(failure))
    } finally {
      setForgetting(false)
      setConfirming(false)
    }
  }

  return (
    <Stack gap="md" data-testid="edit-connection-form">
      <JiraIdentity user={jiraUser.data} />
      <Divider />
      <form
        onSubmit={(event) => {
          void submit(event)
        }}
      >
        <Stack gap="md">
          <ConnectionFields
            values={values}
            onChange={setValues}
            tokenPlaceholder={'•'.repeat(16)}
            tokenAutoComplete="current-password"
          />
          {error && (
            <Alert color="danger" variant="light" p="xs" role="alert">
              {error}
            </Alert>
          )}
          <LoadingButton
            type="submit"
            miw={120}
            loading={busy}
            disabled={!dirty || busy}
            variant={dirty ? 'filled' : 'outline'}
            color={dirty ? 'primary' : 'neutral'}
            data-dirty={dirty || undefined}
            style={{ alignSelf: 'flex-start' }}
          >
            Save
          </LoadingButton>
        </Stack>
      </form>
      <Divider />
      {confirming ? (
        <Stack gap="xs" data-testid="forget-confirmation">
          <Group gap="xs" wrap="nowrap">
            <IconAlertTriangle size={18} color="var(--kv-warning-500, #c77700)" />
            <Text size="sm">This will remove all local config and Vault credentials.</Text>
          </Group>
          <Group gap="xs">
            <LoadingButton
              color="danger"
              size="xs"
              loading={forgetting}
              onClick={() => {
                void forget()
              }}
            >
              Forget
            </LoadingButton>
            <Button
              variant="subtle"
              color="neutral"
              size="xs"
              onClick={() => setConfirming(false)}
              disabled={forgetting}
            >
              Cancel
            </Button>
          </Group>
        </Stack>
      ) : (
        <Button
          variant="subtle"
          color="danger"
          size="xs"
          style={{ alignSelf: 'flex-start' }}
          onClick={() => setConfirming(true)}
        >
          Forget this connection
        </Button>
      )}
    </Stack>
  )
}
