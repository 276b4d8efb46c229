// The main window's page as the product starts it, with one difference: the hosted service's address
// and key come from this page's query (the fake service runs on a port chosen at test time), where
// the product takes them from its build settings.
import '../../shared/telemetry/buildInfo'
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import '../../shared/theme/theme.css'
import { createHostedClient } from '../../shared/hosted/client'
import { setHostedServiceFactory } from '../../shared/hosted/service'
import { shellStorageAdapter } from '../../shared/hosted/storageAdapter'
import { createSupabaseHosted } from '../../shared/hosted/supabaseAdapter'
import { startMainPage } from '../../main/app/startMainPage'

const params = new URLSearchParams(window.location.search)
setHostedServiceFactory(() =>
  createSupabaseHosted(
    createHostedClient({
      url: params.get('hosted') ?? '',
      anonKey: params.get('key') ?? '',
      storage: shellStorageAdapter(),
    }),
  ),
)
startMainPage()
