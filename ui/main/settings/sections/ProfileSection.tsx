// Profile: the account's name, e-mail and phone, a form to change name and phone, and sign-out. The
// sign-out is the guarded one: work that would be lost is named and needs the user's yes.
import { Avatar, Button, Divider, Group, Modal, Stack, Text, TextInput, Title } from '@mantine/core'
import { IconLogout, IconMail, IconPencil, IconPhone } from '@tabler/icons-react'
import { useCallback, useEffect, useRef, useState } from 'react'
import { updateProfile } from '../../../shared/hosted/accountApi'
import { errorMessage } from '../../../shared/offline/isNetworkError'
import { LoadingButton } from '../../../shared/ui/LoadingButton'
import { useToast } from '../../../shared/ui/Toast'
import { isValidPhone, PHONE_MESSAGE } from '../../../shared/validation/phone'
import { useAuth } from '../../auth/AuthProvider'
import { unsyncedTotal, type UnsyncedWork } from '../../auth/unsyncedWork'
import { BackLink } from '../../toolkit/BackLink'
import { ViewEditTransition, type EditView } from '../../toolkit/PageTransition'
import { profileShown } from '../profileShown'

export const SIGN_OUT_NOTE = 'Signing out clears all local data. Any running timer will be saved first.'

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`

/** What would be lost by signing out now, as a sentence. */
export function unsentWorkText(work: UnsyncedWork): string {
  const hosted = unsyncedTotal(work) - work.jira
  const parts: string[] = []
  if (work.jira > 0) parts.push(`${plural(work.jira, 'worklog', 'worklogs')} not yet sent to Jira`)
  if (hosted > 0) parts.push(`${plural(hosted, 'change', 'changes')} not yet saved to your account`)
  return `${parts.join(' and ')} will be lost if you sign out now.`
}

export function ProfileSection() {
  const { user, profile, setProfile, performLogout } = useAuth()
  const toast = useToast()
  const [view, setView] = useState<EditView>('view')
  const [fullName, setFullName] = useState('')
  const [phone, setPhone] = useState('')
  const [saving, setSaving] = useState(false)
  const [loggingOut, setLoggingOut] = useState(false)
  const [asking, setAsking] = useState<{ work: UnsyncedWork; answer: (yes: boolean) => void } | null>(null)
  const nameField = useRef<HTMLInputElement>(null)
  const shown = profileShown(user, profile)
  const phoneValid = isValidPhone(phone)

  const fillFields = useCallback(() => {
    setFullName(profile?.full_name ?? '')
    setPhone(profile?.phone ?? '')
  }, [profile])

  // While viewing, the form always starts from the current profile; editing starts in the name.
  useEffect(() => {
    if (view === 'view') fillFields()
    else nameField.current?.focus()
  }, [view, fillFields])

  const startEdit = () => {
    fillFields()
    setView('edit')
  }

  const save = async () => {
    if (!user) return
    if (!isValidPhone(phone)) {
      toast.showToast(PHONE_MESSAGE, 'danger')
      return
    }
    setSaving(true)
    try {
      const row = await updateProfile(user.id, { full_name: fullName, phone })
      if (row) setProfile(row)
      toast.showToast('Profile updated.', 'success')
      setView('view')
    } catch (error) {
      toast.showToast(errorMessage(error), 'danger')
    } finally {
      setSaving(false)
    }
  }

  const logOut = async () => {
    setLoggingOut(true)
    try {
      const result = await performLogout({
        confirm: (work) => new Promise<boolean>((answer) => setAsking({ work, answer })),
      })
      if (result.outcome === 'cancelled') toast.showToast('Still signed in: your unsent work is kept.', 'neutral')
    } catch (error) {
      toast.showToast(errorMessage(error), 'danger')
    } finally {
      setLoggingOut(false)
    }
  }

  const answer = (yes: boolean) => {
    asking?.answer(yes)
    setAsking(null)
  }

  const viewPane = (
    <Stack gap="md" pb="md">
      <Title order={3}>Profile</Title>
      <Group gap="md" wrap="nowrap">
        <Avatar src={shown.avatarUrl} size={56} radius="xl" color="var(--kv-primary-500)" alt={shown.name}>
          {shown.initial}
        </Avatar>
        <Stack gap={2} style={{ minWidth: 0, flex: 1 }}>
          <Text fw={700} truncate data-testid="profile-name">
            {shown.name}
          </Text>
          <Text size="sm" c="var(--kv-text-secondary)" truncate>
            {shown.email}
          </Text>
        </Stack>
        <Button variant="outline" leftSection={<IconPencil size={15} />} onClick={startEdit}>
          Edit
        </Button>
      </Group>
      <Divider />
      <Stack gap={8}>
        <Group gap={8} wrap="nowrap">
          <IconMail size={16} color="var(--kv-text-tertiary)" />
          <Text size="sm" style={{ userSelect: 'text' }} data-testid="profile-email">
            {shown.email}
          </Text>
        </Group>
        <Group gap={8} wrap="nowrap">
          <IconPhone size={16} color="var(--kv-text-tertiary)" />
          <Text size="sm" data-testid="profile-phone">
            {shown.phone}
          </Text>
        </Group>
      </Stack>
      <Divider />
      <Stack gap={6} align="flex-start">
        <LoadingButton
          variant="outline"
          color="danger"
          leftSection={<IconLogout size={15} />}
          loading={loggingOut}
          onClick={() => void logOut()}
        >
          Log out
        </LoadingButton>
        <Text size="xs" c="var(--kv-text-secondary)">
          {SIGN_OUT_NOTE}
        </Text>
      </Stack>
    </Stack>
  )

  const editPane = (
    <Stack gap="md" pb="md">
      <Stack gap={4}>
        <BackLink onClick={() => setView('view')} label="Back to profile" />
        <Title order={3}>Edit Profile</Title>
      </Stack>
      <Group gap="sm" wrap="nowrap">
        <Avatar src={shown.avatarUrl} size={48} radius="xl" color="var(--kv-primary-500)" alt={shown.name}>
          {shown.initial}
        </Avatar>
        <Stack gap={0} style={{ minWidth: 0 }}>
          <Text fw={700} truncate>
            {shown.name}
          </Text>
          <Text size="sm" c="var(--kv-text-secondary)" truncate>
            {shown.email}
          </Text>
        </Stack>
      </Group>
      <Divider />
      <form
        onSubmit={(event) => {
          event.preventDefault()
          void save()
        }}
      >
        <Stack gap="sm">
          <TextInput
            ref={nameField}
            label="Full name"
            value={fullName}
            onChange={(event) => setFullName(event.currentTarget.value)}
          />
          <TextInput label="Email" value={user?.email ?? ''} disabled />
          <TextInput
            label="Phone number"
            type="tel"
            value={phone}
            onChange={(event) => setPhone(event.currentTarget.value)}
            error={phoneValid ? undefined : PHONE_MESSAGE}
          />
          <Group gap="sm" mt={4}>
            <LoadingButton type="submit" loading={saving} disabled={!phoneValid}>
              Save changes
            </LoadingButton>
            <Button variant="subtle" color="gray" onClick={() => setView('view')}>
              Cancel
            </Button>
          </Group>
        </Stack>
      </form>
    </Stack>
  )

  return (
    <>
      <ViewEditTransition activeView={view} views={{ view: viewPane, edit: editPane }} />
      <Modal opened={asking !== null} onClose={() => answer(false)} title="Sign out and lose unsent work?" centered>
        <Stack gap="md">
          <Text size="sm">{asking ? unsentWorkText(asking.work) : ''}</Text>
          <Group justify="flex-end" gap="sm">
            <Button variant="subtle" color="gray" onClick={() => answer(false)}>
              Stay signed in
            </Button>
            <Button color="danger" onClick={() => answer(true)}>
              Sign out anyway
            </Button>
          </Group>
        </Stack>
      </Modal>
    </>
  )
}
