// How the profile settings name the account.
import type { HostedUser, ProfileRow } from '../../shared/hosted/port'

export interface ProfileShown {
  name: string
  email: string
  phone: string
  avatarUrl: string | null
  /** The name's first character in upper case, shown when there is no picture. */
  initial: string
}

/** The profile's name, else the e-mail's part before "@", else "—"; missing e-mail and phone show "—". */
export function profileShown(
  user: Pick<HostedUser, 'email'> | null,
  profile: Pick<ProfileRow, 'full_name' | 'phone' | 'avatar_url'> | null,
): ProfileShown {
  const localPart = user?.email ? user.email.split('@')[0] : ''
  const name = profile?.full_name || localPart || '—'
  return {
    name,
    email: user?.email || '—',
    phone: profile?.phone || '—',
    avatarUrl: profile?.avatar_url || null,
    initial: name.charAt(0).toUpperCase(),
  }
}
