// A new Jira connection: the typed values are tested against Jira before anything is stored; then
// they are saved natively (with no rate or currency) and copied to the vault without waiting.
import { Alert, Stack } from '@mantine/core'
import { useQueryClient } from '@tanstack/react-query'
import { useEffect, useRef, useState, type FormEvent } from 'react'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { queryKeys } from '../../shared/query/keys'
import { LoadingButton } from '../../shared/ui/LoadingButton'
import { emitWindowEvent } from '../../shared/windowEvents'
import { useAuth } from '../auth/AuthProvider'
import { ConnectionFields } from './ConnectionFields'
import { isConnection, storeValues, testValues, upsertVaultCopy, type ConnectionValues } from './store'

export interface CreateConnectionFormProps {
  onCreated: () => void
  initialEmail?: string
}

export function CreateConnectionForm({ onCreated, initialEmail = '' }: CreateConnectionFormProps) {
  const { user } = useAuth()
  const cache = useQueryClient()
  const [values, setValues] = useState<ConnectionValues>({ baseUrl: '', email: initialEmail, apiToken: '' })
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const inFlight = useRef(false)

  // The form stays mounted from before the account is known: its e-mail fills an empty field later.
  useEffect(() => {
    if (initialEmail !== '')
      setValues((current) => (current.email === '' ? { ...current, email: initialEmail } : current))
  }, [initialEmail])

  const submit = async (event: FormEvent) => {
    event.preventDefault()
    if (!isConnection(values) || inFlight.current) return
    inFlight.current = true
    setBusy(true)
    setError(null)
    try {
      await testValues(values)
      await storeValues(values, 'none')
      upsertVaultCopy(user?.id, values, '[CreateConnectionForm] vault upsert failed:')
      void cache.invalidateQueries({ queryKey: queryKeys.currentUser })
      emitWindowEvent('trigger-reindex')
      onCreated()
    } catch (failure) {
      setError(errorMessage(failure))
    } finally {
      inFlight.current = false
      setBusy(false)
    }
  }

  return (
    <form
      onSubmit={(event) => {
        void submit(event)
      }}
      data-testid="create-connection-form"
    >
      <Stack gap="md">
        <ConnectionFields values={values} onChange={setValues} focusEmail={initialEmail === ''} />
        {error && (
          <Alert color="danger" variant="light" p="xs" role="alert">
            {error}
          </Alert>
        )}
        <LoadingButton
          type="submit"
          miw={120}
          loading={busy}
          disabled={!isConnection(values)}
          style={{ alignSelf: 'flex-start' }}
        >
          Connect
        </LoadingButton>
      </Stack>
    </form>
  )
}
