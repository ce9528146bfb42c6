# Sourced by the build scripts: reads --service-url URL (or --service-url=URL)
# from the script's arguments. service_url_option NAME ARGS... sets
# service_url_args to the CMake arguments that build with URL, or with the
# default loopback service when none is given (so an earlier URL does not
# linger in the build folder), and remaining_args to the other arguments.
# CMake refuses an address that is not http or https with a path.
service_url_option() {
  local name=$1
  shift
  service_url_args=(-UBRENVIK_DEFAULT_SERVICE_URL)
  remaining_args=()
  while [ "$#" -gt 0 ]; do
    case "$1" in
      --service-url)
        [ "$#" -ge 2 ] || { echo "$name: --service-url needs an address" >&2; exit 2; }
        service_url_args=("-DBRENVIK_DEFAULT_SERVICE_URL=$2")
        shift 2
        ;;
      --service-url=*) service_url_args=("-DBRENVIK_DEFAULT_SERVICE_URL=${1#--service-url=}"); shift ;;
      -*) echo "$name: unknown option $1" >&2; exit 2 ;;
      *) remaining_args+=("$1"); shift ;;
    esac
  done
}
