-- The copy of each user's Jira connection: the site address and e-mail in a table outside the
-- schemas the REST interface exposes, the API token in the platform's secret vault (encrypted at
-- rest), reached only through three procedures that act for the signed-in caller alone. They run
-- with the owner's rights (the caller has no access to the table or the vault) and a fixed, empty
-- search path, so nothing the caller creates can stand in for the objects they use.

create schema if not exists private;
revoke all on schema private from public;

create table private.jira_credentials (
  user_id uuid primary key references auth.users (id) on delete cascade,
  atlassian_url text not null,
  email text not null,
  token_secret_id uuid not null,
  updated_at timestamptz not null default now()
);
alter table private.jira_credentials enable row level security;
revoke all on table private.jira_credentials from public;

-- The vault's secret goes with its row, also when an account's deletion removes the row.
create function private.forget_jira_token() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  delete from vault.secrets where id = old.token_secret_id;
  return old;
end
$$;
revoke all on function private.forget_jira_token() from public;

create trigger jira_credentials_forget_token
  after delete on private.jira_credentials
  for each row execute function private.forget_jira_token();

-- Refuses every caller but the signed-in user named.
create function private.require_caller(p_user_id uuid) returns void
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if p_user_id is null or auth.uid() is null or p_user_id <> auth.uid() then
    raise exception 'not allowed' using errcode = '42501';
  end if;
end
$$;
revoke all on function private.require_caller(uuid) from public;

-- {atlassian_url, email, token}, or null when none is stored.
create function public.get_jira_credentials(p_user_id uuid) returns json
language plpgsql
security definer
set search_path = ''
as $$
declare
  result json;
begin
  perform private.require_caller(p_user_id);
  select json_build_object('atlassian_url', c.atlassian_url, 'email', c.email, 'token', s.decrypted_secret)
    into result
    from private.jira_credentials c
    join vault.decrypted_secrets s on s.id = c.token_secret_id
   where c.user_id = p_user_id;
  return result;
end
$$;

create function public.upsert_jira_credentials(p_user_id uuid, p_atlassian_url text, p_email text, p_token text)
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  secret_id uuid;
begin
  perform private.require_caller(p_user_id);
  if p_atlassian_url is null or p_email is null or p_token is null then
    raise exception 'the site address, e-mail and token are all required' using errcode = '22023';
  end if;
  -- Two saves of one user at once: the second waits, then updates what the first stored.
  perform pg_advisory_xact_lock(hashtextextended('jira_credentials:' || p_user_id::text, 0));
  select token_secret_id into secret_id from private.jira_credentials where user_id = p_user_id;
  if found then
    perform vault.update_secret(secret_id, p_token);
    update private.jira_credentials
       set atlassian_url = p_atlassian_url, email = p_email, updated_at = now()
     where user_id = p_user_id;
  else
    secret_id := vault.create_secret(p_token, 'jira_token:' || p_user_id::text, 'Jira API token of one account');
    insert into private.jira_credentials (user_id, atlassian_url, email, token_secret_id)
    values (p_user_id, p_atlassian_url, p_email, secret_id);
  end if;
end
$$;

create function public.delete_jira_credentials(p_user_id uuid) returns void
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform private.require_caller(p_user_id);
  delete from private.jira_credentials where user_id = p_user_id;
end
$$;

revoke all on function public.get_jira_credentials(uuid) from public, anon;
revoke all on function public.upsert_jira_credentials(uuid, text, text, text) from public, anon;
revoke all on function public.delete_jira_credentials(uuid) from public, anon;
grant execute on function public.get_jira_credentials(uuid) to authenticated;
grant execute on function public.upsert_jira_credentials(uuid, text, text, text) to authenticated;
grant execute on function public.delete_jira_credentials(uuid) to authenticated;
