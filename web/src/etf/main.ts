import { startPage } from "@/shell/startPage";
import EtfApp from "./EtfApp.vue";

void startPage(EtfApp);
