// The Jira user as the connection screens show it: the avatar picture, else the display name's first
// letter, with the Atlassian badge; grey placeholders while the user is not known.
import { Avatar, Group, Skeleton, Text } from '@mantine/core'
import type { CurrentUserDto } from '../../shared/bridge'
import { AtlassianMark } from './ProviderPicker'

/** The avatar's letter: the display name's first, upper case, else "?". */
export function avatarLetter(user: Pick<CurrentUserDto, 'displayName'> | null | undefined): string {
  const first = user?.displayName.trim().charAt(0) ?? ''
  return first === '' ? '?' : first.toUpperCase()
}

export function JiraAvatar({
  user,
  size,
  badge = false,
}: {
  user: CurrentUserDto | null | undefined
  size: number
  badge?: boolean
}) {
  return (
    <div style={{ position: 'relative', width: size, height: size, flex: 'none' }}>
      <Avatar src={user?.avatarDataUrl ?? null} size={size} radius={size} color="primary" alt={user?.displayName ?? ''}>
        {avatarLetter(user)}
      </Avatar>
      {badge && (
        <span
          style={{
            position: 'absolute',
            right: -2,
            bottom: -2,
            width: 16,
            height: 16,
            borderRadius: '50%',
            display: 'grid',
            placeItems: 'center',
            background: 'var(--kv-bg-surface, #fff)',
            boxShadow: '0 0 0 1px var(--kv-divider, #ddd)',
          }}
        >
          <AtlassianMark size={12} />
        </span>
      )}
    </div>
  )
}

/** Avatar with badge and the display name, or the grey stand-ins while the user is not known. */
export function JiraIdentity({ user, size = 40 }: { user: CurrentUserDto | null | undefined; size?: number }) {
  if (!user) {
    return (
      <Group gap="sm" wrap="nowrap" data-testid="jira-identity-placeholder">
        <Skeleton circle height={size} animate={false} />
        <Skeleton height={12} width={140} radius="xl" animate={false} />
      </Group>
    )
  }
  return (
    <Group gap="sm" wrap="nowrap">
      <JiraAvatar user={user} size={size} badge />
      <Text fw={600} truncate>
        {user.displayName}
      </Text>
    </Group>
  )
}
