// Lint for the interface: the TypeScript rules and React's hook rules. The exhaustive-dependencies rule
// is an error because a stale closure in an effect is a real fault, not a style question.
import js from '@eslint/js'
import globals from 'globals'
import reactHooks from 'eslint-plugin-react-hooks'
import tseslint from 'typescript-eslint'

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'coverage/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx,js,mjs}'],
    languageOptions: {
      ecmaVersion: 2023,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  // The layers of the pages: imports point down. shared/ knows no page; the two pages do not know each
  // other; in main/, the start-up (app/) frames the shell (shell/), the shell frames the features (every
  // other folder), and the features build on the toolkit (toolkit/) and shared/. A file may be named by
  // two rules, so the layers use two rule names: the second would otherwise replace the first.
  {
    files: ['shared/**'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [{ group: ['**/main/**', '**/popover/**'], message: 'shared/ must not know the pages.' }] },
      ],
    },
  },
  {
    files: ['popover/**'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['**/main/**'], message: 'The popover page does not know the main page: share through shared/.' },
          ],
        },
      ],
    },
  },
  {
    files: ['main/**'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/popover/**'],
              message: 'The main page does not know the popover page: share through shared/.',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['main/**'],
    ignores: ['main/main.tsx', 'main/app/**', 'main/shell/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/app/**', '**/shell/**'],
              message:
                'A feature does not know the frame around it: what it shares with the shell goes in main/toolkit.',
            },
          ],
        },
      ],
    },
  },
  {
    // The toolkit sits under every feature: besides itself it imports only shared/ and the libraries.
    files: ['main/toolkit/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { regex: '^\\.\\./(?!\\.\\./)', message: 'main/toolkit must not know the shell or the features above it.' },
          ],
        },
      ],
    },
  },
)
