# A config folder of its own for the obs program: the first-run wizard
# skipped, a Simple-output profile recording mkv, and a scene collection
# with a scene S of two sources side by side, each carrying a Formix
# filter: a media file (async: formix_filter) on the left and an image
# (formix_video_filter) on the right.
# Usage (sourced):
#   write_obs_config CONFIG_HOME WIDTH HEIGHT CLIP IMAGE RECORDINGS CLIP_FILTER_JSON IMAGE_FILTER_JSON
# CONFIG_HOME becomes XDG_CONFIG_HOME for obs; the filters' settings are
# JSON objects of the filter's keys ({"red": "255 - r"}). Then run
#   obs --multi --disable-missing-files-check --collection C --profile P --scene S

write_obs_config() {
    local home=$1 width=$2 height=$3 clip=$4 image=$5 recordings=$6 clip_filter=$7 image_filter=$8
    local obs=$home/obs-studio
    mkdir -p "$obs/basic/profiles/P" "$obs/basic/scenes" "$recordings"
    cat >"$obs/global.ini" <<INI
[General]
FirstRun=true
LastVersion=486539266
EnableAutoUpdates=false
ConfirmOnExit=false

[Basic]
Profile=P
ProfileDir=P
SceneCollection=C
SceneCollectionFile=C
ConfigOnNewProfile=false

[BasicWindow]
SysTrayEnabled=true
SysTrayWhenStarted=false
WarnBeforeStoppingRecord=false
WarnBeforeStoppingStream=false
INI
    cat >"$obs/basic/profiles/P/basic.ini" <<INI
[General]
Name=P

[Output]
Mode=Simple

[SimpleOutput]
FilePath=$recordings
RecFormat=mkv
RecFormat2=mkv
RecQuality=Small
RecEncoder=x264
StreamEncoder=x264
VBitrate=2500
Preset=veryfast

[Video]
BaseCX=$width
BaseCY=$height
OutputCX=$width
OutputCY=$height
FPSType=0
FPSCommon=30
ScaleType=bicubic
ColorFormat=NV12
ColorSpace=709
ColorRange=Partial

[Audio]
SampleRate=48000
ChannelSetup=Stereo
INI
    local half=$((width / 2))
    cat >"$obs/basic/scenes/C.json" <<JSON
{
  "name": "C",
  "current_scene": "S",
  "current_program_scene": "S",
  "scene_order": [{"name": "S"}],
  "sources": [
    {
      "id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip",
      "settings": {"is_local_file": true, "local_file": "$clip", "looping": true},
      "filters": [{"id": "formix_filter", "versioned_id": "formix_filter", "name": "Formix",
                   "settings": $clip_filter}]
    },
    {
      "id": "image_source", "versioned_id": "image_source", "name": "Picture",
      "settings": {"file": "$image"},
      "filters": [{"id": "formix_video_filter", "versioned_id": "formix_video_filter", "name": "Formix",
                   "settings": $image_filter}]
    },
    {
      "id": "scene", "versioned_id": "scene", "name": "S",
      "settings": {
        "id_counter": 2,
        "items": [
          {"name": "Clip", "id": 1, "visible": true, "align": 5, "pos": {"x": 0, "y": 0},
           "scale": {"x": 1.0, "y": 1.0}, "bounds_type": 0},
          {"name": "Picture", "id": 2, "visible": true, "align": 5, "pos": {"x": $half, "y": 0},
           "scale": {"x": 1.0, "y": 1.0}, "bounds_type": 0}
        ]
      }
    }
  ],
  "transitions": [],
  "current_transition": "Fade",
  "transition_duration": 300
}
JSON
}
