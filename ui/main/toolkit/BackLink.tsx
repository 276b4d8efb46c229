import { UnstyledButton } from '@mantine/core'

/** A small plain button back to the previous screen: "← " and the label. */
export function BackLink({ onClick, label = 'Back' }: { onClick: () => void; label?: string }) {
  return (
    <UnstyledButton onClick={onClick} fz="sm" c="var(--kv-text-secondary)" style={{ alignSelf: 'flex-start' }}>
      {'← '}
      {label}
    </UnstyledButton>
  )
}
