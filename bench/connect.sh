#!/usr/bin/env bash
# connect-server as an operator would write it by hand with curl and jq:
# host name from whmapi1, challenge from the platform, a WHM API token with
# the rights asked for, delivery to the callback, revocation if that fails.
#
#   connect.sh BASE_API_URL API_KEY_FILE
#
# The bearer token goes to curl through a config on standard input, never on
# a command line where ps would show it. Trusted authorities as curl finds
# them (CURL_CA_BUNDLE is honoured).
set -euo pipefail

base=${1%/}/
key_file=$2

platform() {  # URL BODY: POST BODY as JSON with the bearer token, print the answer
  printf 'header = "Authorization: Bearer %s"\n' "$(cat "$key_file")" |
    curl -sS --fail-with-body --config - -H 'Accept: application/json' -H 'Content-Type: application/json' \
      --data-binary "$2" "$1"
}

hostname=$(whmapi1 --output jsonpretty gethostname | jq -er '.data.hostname')

request=$(jq -cn --arg address "https://$hostname:2087" '{address: $address, allowUnsecureConnection: false, product: "cpanel"}')
claims=$(platform "${base}si/servers/challenge" "$request")
callback=$(jq -er '.data.callback_url' <<<"$claims")
code=$(jq -r '.data.challenge | @uri' <<<"$claims")
mapfile -t acls < <(jq -r '.data.scope // [] | .[] | "acl=" + .' <<<"$claims")

token=$(whmapi1 --output jsonpretty api_token_create token_name Tavrell "${acls[@]}" | jq -er '.data.token')

delivery=$(jq -cn --arg key "root:$token" --argjson claims "$claims" \
  '{api_key: $key, api_key_id: "Tavrell", scope: $claims.data.scope}')
case $callback in *\?*) sep='&' ;; *) sep='?' ;; esac
if ! platform "$callback${sep}code=$code" "$delivery" >/dev/null; then
  whmapi1 --output jsonpretty api_token_revoke token_name Tavrell >/dev/null
  echo "key delivery failed; the token was revoked" >&2
  exit 1
fi
echo "Server '$hostname' successfully added to the tavrell."
