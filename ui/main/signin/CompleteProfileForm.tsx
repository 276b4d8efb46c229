// Filled once by a user who signed in with Google or Apple and has no profile yet: the name and phone
// are confirmed (prefilled from what the provider told), the e-mail is the account's and stays locked.
import { Stack, Text, TextInput, Title } from '@mantine/core'
import { IconMail, IconPhone, IconUser } from '@tabler/icons-react'
import { useCallback, useState } from 'react'
import { createProfile } from '../../shared/hosted/accountApi'
import type { HostedUser } from '../../shared/hosted/port'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { LoadingButton } from '../../shared/ui/LoadingButton'
import { Snackbar, SnackbarArea } from '../../shared/ui/Snackbar'
import { isValidPhone, PHONE_MESSAGE } from '../../shared/validation/phone'
import { useAuth } from '../auth/AuthProvider'
import { SIGN_IN_MESSAGE_MS } from './rules'

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null)

/** The form's first values: the provider's "full_name", else its "name"; its "phone"; the account's e-mail. */
export function profileDefaults(user: HostedUser | null): { fullName: string; phone: string; email: string } {
  const meta = user?.user_metadata ?? {}
  return {
    fullName: text(meta.full_name) ?? text(meta.name) ?? '',
    phone: text(meta.phone) ?? '',
    email: user?.email ?? '',
  }
}

export function CompleteProfileForm({ onConfirmed }: { onConfirmed: () => void }) {
  const { user, setProfile, setNeedsProfileConfirmation } = useAuth()
  const [initial] = useState(() => profileDefaults(user))
  const [fullName, setFullName] = useState(initial.fullName)
  const [phone, setPhone] = useState(initial.phone)
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const clearError = useCallback(() => setError(null), [])
  const phoneInvalid = phone !== '' && !isValidPhone(phone)

  const confirm = async () => {
    if (!user) return
    if (!isValidPhone(phone)) {
      setError(PHONE_MESSAGE)
      return
    }
    setBusy(true)
    setError(null)
    try {
      const stored = await createProfile(user.id, fullName, phone)
      setProfile(stored)
      setNeedsProfileConfirmation(false)
      onConfirmed()
    } catch (failure) {
      setError(errorMessage(failure))
    } finally {
      setBusy(false)
    }
  }

  return (
    <Stack gap="md" w={380} maw="calc(100vw - 32px)" data-testid="complete-profile">
      <Stack gap={4}>
        <Title order={3} ta="center" fz={20} fw={600}>
          Complete your profile
        </Title>
        <Text size="sm" c="dimmed" ta="center">
          Confirm your details before continuing. Email is locked to your SSO account.
        </Text>
      </Stack>
      <TextInput
        label="Full name"
        placeholder="Your name"
        leftSection={<IconUser size={16} />}
        autoFocus
        value={fullName}
        onChange={(event) => setFullName(event.currentTarget.value)}
      />
      <TextInput label="Email" leftSection={<IconMail size={16} />} value={initial.email} disabled readOnly />
      <TextInput
        label="Phone number"
        type="tel"
        placeholder="+1 555 000 0000"
        leftSection={<IconPhone size={16} />}
        value={phone}
        onChange={(event) => setPhone(event.currentTarget.value)}
        error={phoneInvalid || undefined}
        description={phoneInvalid ? PHONE_MESSAGE : undefined}
        inputWrapperOrder={['label', 'input', 'description', 'error']}
      />
      <LoadingButton
        fullWidth
        loading={busy}
        disabled={fullName === '' || !isValidPhone(phone)}
        onClick={() => {
          void confirm()
        }}
      >
        Confirm &amp; Continue
      </LoadingButton>
      <SnackbarArea>
        <Snackbar message={error} colour="danger" hideAfterMs={SIGN_IN_MESSAGE_MS} onHide={clearError} />
      </SnackbarArea>
    </Stack>
  )
}
