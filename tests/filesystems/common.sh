# What host.sh and guest_cases.sh share, sourced by both once they have set
# work (a folder for images and mounts), scenario, sonabind and sonadump.

failed=0
# Runs one case; a case that fails fails the run at its end.
case_of() { "$@" || failed=1; }

# image NAME SIZE MOUNT-OPTIONS MKFS... : a loop image made by MKFS,
# mounted at $work/NAME with MOUNT-OPTIONS ("" for none), with an empty
# folder "case" in it.
image() {
  local name=$1 size=$2 options=$3
  shift 3
  truncate -s "$size" "$work/$name.img"
  "$@" "$work/$name.img" >/dev/null 2>&1
  mkdir -p "$work/$name"
  mount -o "loop${options:+,$options}" "$work/$name.img" "$work/$name"
  mkdir "$work/$name/case"
}

# fat_cases FOLDER IMAGE LABEL MTOOLS-LABEL UNMOUNT... : on the FAT disk
# of IMAGE, mounted at FOLDER with a folder "case" in it, the cases and a
# failed commit; then, once UNMOUNT has taken the disk away, mtools reads
# the image as DOS does.
fat_cases() {
  local folder=$1 image_file=$2 label=$3 mtools_label=$4
  shift 4
  case_of python3 "$scenario" cases "$folder/case" "$sonabind" "$sonadump" \
    --label "$label"
  mkdir "$folder/failed"
  case_of python3 "$scenario" failed-commit "$folder/failed" "$sonabind" \
    "$sonadump" --label "$label, a failed commit"
  "$@"
  case_of python3 "$scenario" mtools "$image_file" case "$sonabind" \
    --label "$mtools_label"
}
